#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "discovery/targets.hpp"

namespace vorpel::discovery {

// A target's WebSocket debugger address, as the frontend address needs it.
struct WsTarget {
    std::string target;   // the address without its "ws://" or "wss://"
    bool secure = false;  // it began with "wss://": the frontend must connect with TLS
    bool operator==(const WsTarget&) const = default;
};

// `url` with one leading "ws://" or "wss://" removed.
WsTarget strip_ws_scheme(std::string_view url);

// The WebSocket target of a target list body. Without a selector: element 0's
// webSocketDebuggerUrl, or "no webSocketDebuggerUrl in inspector /json: {body}".
// With one: the first target that has a webSocketDebuggerUrl and whose id equals
// the selector, else the first whose title or url contains it, else an error
// naming the selector and listing the targets. No socket is involved.
base::Result<WsTarget> select_ws_target(std::string_view body, std::optional<std::string_view> selector = std::nullopt);

// The context of every discovery failure at `address`.
std::string discovery_context(std::string_view address);

// Fetches the inspector's target list at `address` and selects the WebSocket
// target. Every failure carries the context
// "failed to read inspector targets from http://{address}/json".
base::Result<WsTarget> discover_ws_target(std::string_view address, std::optional<std::string_view> selector = std::nullopt);

// Fetches the inspector's target list at `address`, under the same context.
base::Result<std::vector<TargetSummary>> discover_targets(std::string_view address);

}  // namespace vorpel::discovery
