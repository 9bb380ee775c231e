#include "discovery/discover.hpp"

#include "discovery/target_list.hpp"

namespace vorpel::discovery {
namespace {

// The context of every discovery failure at `address`.
std::string discovery_context(std::string_view address) {
    return "failed to read inspector targets from http://" + std::string(address) + "/json";
}

}  // namespace

base::Result<WsTarget> discover_ws_target(std::string_view address, std::optional<std::string_view> selector) {
    auto body = fetch_target_list(address);
    if (!body) return std::unexpected(std::move(body.error()).context(discovery_context(address)));
    return base::with_context(select_ws_target(*body, selector), discovery_context(address));
}

base::Result<std::vector<TargetSummary>> discover_targets(std::string_view address) {
    auto body = fetch_target_list(address);
    if (!body) return std::unexpected(std::move(body.error()).context(discovery_context(address)));
    return base::with_context(read_target_list(*body), discovery_context(address));
}

}  // namespace vorpel::discovery
