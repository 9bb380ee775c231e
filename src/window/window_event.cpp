#include "window/window_event.hpp"

namespace vorpel::window {

void handle_window_event(const WindowEvent& event, ControlFlow& control_flow) {
    control_flow.kind = ControlFlow::Kind::wait;
    // The inspector window is the only window there is, so any close request ends the run.
    if (event.kind == WindowEventKind::close_requested) {
        control_flow.kind = ControlFlow::Kind::exit_with_code;
        control_flow.exit_code = 0;
    }
}

}  // namespace vorpel::window
