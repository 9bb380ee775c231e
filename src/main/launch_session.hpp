#pragma once
// Launch mode: start a command whose node processes report themselves, and
// show all of them in one window through the hub, the browser side of the
// frontend's Node entry.

#include <string>
#include <vector>

#include "base/error.hpp"
#include "window/inspector_window.hpp"

namespace vorpel::main {

// The embedded frontend's Node entry: the page talks to the program, not to a target.
inline constexpr std::string_view NODE_FRONTEND_ADDRESS = "http://devtools.localhost/node_app.html";

// Starts `command` and opens the window on it. Returns only on a failure
// before the window runs ("failed to start …", or the window's own errors);
// otherwise the process ends when the window is closed, with the command's
// exit status, or at Ctrl+C.
base::Result<void> run_launch_session(const std::vector<std::string>& command, window::InspectorWindowSettings settings);

}  // namespace vorpel::main
