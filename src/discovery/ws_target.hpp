#pragma once
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vorpel {

// The first target's webSocketDebuggerUrl from a target list body, with one
// leading "ws://" or "wss://" removed.
Result<std::string> select_ws_target(std::string_view body);

// Fetches the inspector's target list at `address` and selects the WebSocket
// target. Every failure carries the context
// "failed to read inspector targets from http://{address}/json".
Result<std::string> discover_ws_target(std::string_view address);

}  // namespace vorpel
