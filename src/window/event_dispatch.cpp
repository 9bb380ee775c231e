#include "window/event_dispatch.hpp"

namespace vorpel::window {

void EventDispatcher::deliver(const WindowEvent& event) {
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

void EventDispatcher::start(EventCallback callback) {
    callback_ = callback;
    deliver({WindowEventKind::loop_started});
    while (!held_.empty()) {
        const WindowEvent event = held_.front();
        held_.pop_front();
        deliver(event);
    }
}

}  // namespace vorpel::window
