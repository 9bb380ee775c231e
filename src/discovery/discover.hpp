#pragma once
// Discovery's entry points: the inspector's target list fetched over the
// network, then read or a target selected from it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "discovery/target_list.hpp"
#include "discovery/target_list_fetch.hpp"
#include "discovery/targets.hpp"
#include "discovery/ws_target.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

struct DiscoveredTarget {
    WsTarget ws_target;
    // Where the inspector answered, for the follow watch: it must not ask the
    // resolver again on the window's thread.
    std::vector<platform::IpEndpoint> endpoints;
    // The HTTP version it answered, for later requests to start with.
    HttpVersion version = HttpVersion::http_1_0;
    // The target's "type" and "url" in that list ("page", "node", …; empty when not given).
    std::string type;
    std::string url;
};

// The context of every discovery failure at `address`:
// "failed to read inspector targets from http://{address}/json".
std::string discovery_context(std::string_view address);

// Fetches the inspector's target list at `address` and selects the WebSocket
// target (select_ws_target). Every failure carries the context
// "failed to read inspector targets from http://{address}/json".
base::Result<DiscoveredTarget> discover_ws_target(std::string_view address,
                                                  std::optional<std::string_view> selector = std::nullopt);

// What discover_ws_target makes of a target list fetched from `address`: the
// selected target, or the selection's failure under the same context.
base::Result<DiscoveredTarget> discovered_target(std::string_view address, TargetListReply reply,
                                                 std::optional<std::string_view> selector = std::nullopt);

// Fetches the inspector's target list at `address`, under the same context.
base::Result<std::vector<TargetSummary>> discover_targets(std::string_view address);

}  // namespace vorpel::discovery
