#pragma once
#include <string>

#include "base/error.hpp"

namespace vorpel {

// Opens the window showing the frontend at `frontend_address` and runs its event
// loop. Never returns on success: the process ends with status 0 when the window
// is closed. Returns an error value when the window or the webview cannot be built.
Result<void> open_inspector_window(const std::string& frontend_address);

}  // namespace vorpel
