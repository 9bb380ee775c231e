#pragma once
// Runs the target watch on the window's event loop: wakes it when it asks to
// be woken, and hands each new target it finds to `on_new_target`.

#include <functional>
#include <memory>
#include <string>

#include "discovery/target_watch.hpp"
#include "window/inspector_window.hpp"
#include "window/loop_sources.hpp"

namespace vorpel::main {

class TargetFollower {
public:
    using NewTarget = std::function<void(const discovery::WsTarget& ws_target)>;

    // Starts at once; stays on the loop as long as this object lives.
    TargetFollower(window::EventLoop& loop, discovery::TargetWatch watch, NewTarget on_new_target);
    TargetFollower(const TargetFollower&) = delete;
    TargetFollower& operator=(const TargetFollower&) = delete;

private:
    void step();
    void arm();

    window::EventLoop& loop_;
    discovery::TargetWatch watch_;
    NewTarget on_new_target_;
    std::unique_ptr<window::LoopSource> timer_;
    std::unique_ptr<window::LoopSource> socket_;
};

}  // namespace vorpel::main
