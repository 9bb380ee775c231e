#pragma once
// The targets an inspector endpoint lists in its /json body, and the choice of
// one of them by a selector.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "discovery/ws_target.hpp"
#include "json/json.hpp"

namespace vorpel::discovery {

// One element of the target list. A member that is missing or not a string
// reads as empty (the WebSocket address as nothing).
struct TargetSummary {
    std::string id;
    std::string type;
    std::string title;
    std::string url;
    std::optional<std::string> web_socket_debugger_url;
    bool operator==(const TargetSummary&) const = default;
};

// Parses the body, failing with "inspector /json was not valid JSON" over the reader's report.
base::Result<json::Value> parse_target_list(std::string_view body);

// The elements of a parsed list, in order; empty when the document is not a list.
std::vector<TargetSummary> target_summaries(const json::Value& document);

// The targets of a body that must hold a JSON list; otherwise
// "no target list in inspector /json: {body}".
base::Result<std::vector<TargetSummary>> read_target_list(std::string_view body);

// The WebSocket target of a target list body. Without a selector: element 0's
// webSocketDebuggerUrl, or "no webSocketDebuggerUrl in inspector /json: {body}".
// With one: the first target that has a webSocketDebuggerUrl and whose id equals
// the selector, else the first whose title or url contains it; when only
// targets without one match, "target {id} is listed without a
// webSocketDebuggerUrl: is another debugger attached?"; else an error naming
// the selector and listing the targets. No socket is involved.
base::Result<WsTarget> select_ws_target(std::string_view body, std::optional<std::string_view> selector = std::nullopt);

}  // namespace vorpel::discovery
