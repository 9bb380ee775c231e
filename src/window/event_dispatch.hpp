#pragma once
// The part of a window shell that does not depend on the toolkit: holding
// events until the loop runs and keeping the exit code once it is set.
// Header-only so that the toolkit layers can use it.

#include <deque>

#include "window/window_shell.hpp"

namespace vorpel::shell {

class EventDispatcher {
public:
    // Hands `event` to the callback, or holds it while the loop has not started.
    void deliver(const WindowEvent& event) {
        if (callback_ == nullptr) {
            held_.push_back(event);
            return;
        }
        // Once the exit code is set it stays: later events write into a scratch value.
        if (exiting()) {
            ControlFlow scratch = control_flow_;
            callback_(event, scratch);
            return;
        }
        callback_(event, control_flow_);
    }

    // Starts dispatching to `callback`: loop_started, then the held events in order.
    void start(EventCallback callback) {
        callback_ = callback;
        deliver({WindowEventKind::loop_started});
        while (!held_.empty()) {
            const WindowEvent event = held_.front();
            held_.pop_front();
            deliver(event);
        }
    }

    bool exiting() const { return control_flow_.kind == ControlFlow::Kind::exit_with_code; }
    const ControlFlow& control_flow() const { return control_flow_; }

private:
    EventCallback callback_ = nullptr;
    ControlFlow control_flow_;
    std::deque<WindowEvent> held_;
};

}  // namespace vorpel::shell
