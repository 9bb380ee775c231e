#pragma once
// The program's event callback for the window shell.

#include "window/window_shell.hpp"

namespace vorpel::window {

// Asks the loop to sleep until the next event; a close request ends the run
// with status 0. Every other event is ignored: the webview host keeps the
// webview at the size of the window by itself.
void handle_window_event(const WindowEvent& event, ControlFlow& control_flow);

}  // namespace vorpel::window
