/*
 * Decides whether the inspector's host is Chromium and whether the shown target is one of its
 * pages. The target's path is checked first, and only one under "/devtools/" costs a request for
 * the version document. That request reuses the endpoints and HTTP version already discovered. The
 * page answer depends on the Chromium answer, so it cannot be true alone.
 */
#include "discovery/host_kind.hpp"

#include <array>
#include <optional>
#include <string>

#include "discovery/target_list.hpp"
#include "json/json.hpp"

namespace vorpel::discovery {
namespace {

// One answer for `path`, asked as discovery asks: HTTP/1.1 again after an empty reply.
std::optional<std::string> fetch_body(std::string_view address, std::string_view path, const DiscoveredTarget& discovered) {
    TargetListFetch fetch{std::string(address), std::string(path), discovered.version};
    FetchOutcome outcome = fetch_once(fetch, discovered.endpoints);
    // Repeated once at most: a second outcome is judged by its body alone, even if it asks for
    // another retry.
    if (outcome.retry_at_once) outcome = fetch_once(fetch, discovered.endpoints);
    if (!outcome.body) return std::nullopt;
    return std::move(*outcome.body);
}

}  // namespace

bool names_chromium(std::string_view version_body) {
    const auto document = json::parse(version_body);
    if (!document || !document->is_object()) return false;
    for (const std::string_view name : {"Browser", "User-Agent"}) {
        const json::Value* value = document->member(name);
        // A key that is missing or not a string is passed over, so the other one can still decide.
        if (value != nullptr && value->is_string() && value->as_string().find("Chrome/") != std::string::npos) return true;
    }
    return false;
}

bool is_page_type(std::string_view type) {
    constexpr std::array<std::string_view, 4> PAGE_TYPES = {"page", "iframe", "webview", "background_page"};
    for (const auto page_type : PAGE_TYPES) {
        if (type == page_type) return true;
    }
    return false;
}

bool has_devtools_path(const WsTarget& target) {
    const auto slash = target.target.find('/');
    return slash != std::string::npos && std::string_view(target.target).substr(slash).starts_with("/devtools/");
}

HostKind discover_host_kind(std::string_view address, const DiscoveredTarget& discovered) {
    const WsTarget& shown = discovered.ws_target;
    HostKind kind;
    // node and deno are asked nothing more: they are left exactly as they were.
    if (!has_devtools_path(shown)) return kind;
    const auto version = fetch_body(address, "/json/version", discovered);
    kind.chromium = version && names_chromium(*version);
    kind.page = kind.chromium && is_page_type(discovered.type);
    return kind;
}

}  // namespace vorpel::discovery
