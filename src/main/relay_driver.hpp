#pragma once
// Runs the relay on the window's event loop: watches the sockets it waits on
// and advances it whenever one is ready.

#include <memory>
#include <vector>

#include "relay/relay.hpp"
#include "window/loop_sources.hpp"

namespace vorpel::main {

class RelayDriver {
public:
    // Starts at once; `relay` must outlive this object.
    RelayDriver(window::EventLoop& loop, relay::Relay& relay);
    RelayDriver(const RelayDriver&) = delete;
    RelayDriver& operator=(const RelayDriver&) = delete;

private:
    void step();
    void arm();

    window::EventLoop& loop_;
    relay::Relay& relay_;
    std::vector<std::unique_ptr<window::LoopSource>> sources_;
};

}  // namespace vorpel::main
