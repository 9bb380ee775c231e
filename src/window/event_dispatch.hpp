#pragma once
// The part of a window shell that does not depend on the toolkit: holding
// events until the loop runs and keeping the exit code once it is set.

#include <deque>

#include "window/window_shell.hpp"

namespace vorpel::window {

class EventDispatcher {
public:
    // Hands `event` to the callback, or holds it while the loop has not started.
    void deliver(const WindowEvent& event);

    // Starts dispatching to `callback`: loop_started, then the held events in order.
    void start(EventCallback callback);

    bool exiting() const { return control_flow_.kind == ControlFlow::Kind::exit_with_code; }
    const ControlFlow& control_flow() const { return control_flow_; }

private:
    EventCallback callback_ = nullptr;
    ControlFlow control_flow_;
    std::deque<WindowEvent> held_;
};

}  // namespace vorpel::window
