/*
 * Turns an inspector address into either one selected target or the summaries of its whole list.
 * Both paths begin with a fetch and give a failed fetch and a failed reading the same context. The
 * selecting path then hands its reply to a separate step that does no fetching, so a list fetched
 * some other way can go through the same selection.
 */
#include "discovery/discover.hpp"

#include "discovery/target_list.hpp"

namespace vorpel::discovery {

std::string discovery_context(std::string_view address) {
    return "failed to read inspector targets from http://" + std::string(address) + "/json";
}

base::Result<DiscoveredTarget> discover_ws_target(std::string_view address, std::optional<std::string_view> selector) {
    auto reply = fetch_target_list(address);
    if (!reply) return std::unexpected(std::move(reply.error()).context(discovery_context(address)));
    return discovered_target(address, std::move(*reply), selector);
}

base::Result<DiscoveredTarget> discovered_target(std::string_view address, TargetListReply reply,
                                                 std::optional<std::string_view> selector) {
    auto ws_target = select_ws_target(reply.body, selector);
    if (!ws_target) return std::unexpected(std::move(ws_target.error()).context(discovery_context(address)));
    // The list was read whole by the selection: its type and url are there too.
    std::string type;
    std::string url;
    if (auto targets = read_target_list(reply.body)) {
        for (auto& target : *targets) {
            if (target.web_socket_debugger_url && strip_ws_scheme(*target.web_socket_debugger_url) == *ws_target) {
                type = std::move(target.type);
                url = std::move(target.url);
                break;
            }
        }
    }
    // When no entry matched, type and url are still empty and the target is returned all the same.
    return DiscoveredTarget{std::move(*ws_target), std::move(reply.endpoints), reply.version, std::move(type), std::move(url)};
}

base::Result<std::vector<TargetSummary>> discover_targets(std::string_view address) {
    auto reply = fetch_target_list(address);
    if (!reply) return std::unexpected(std::move(reply.error()).context(discovery_context(address)));
    return base::with_context(read_target_list(reply->body), discovery_context(address));
}

}  // namespace vorpel::discovery
