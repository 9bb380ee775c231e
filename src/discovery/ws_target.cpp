#include "discovery/ws_target.hpp"

#include "json/json.hpp"
#include "discovery/target_list.hpp"

namespace vorpel::discovery {
namespace {

base::Result<WsTarget> select_by(const json::Value& document, std::string_view selector) {
    const auto targets = target_summaries(document);
    const auto pick = [&](auto matches) -> const TargetSummary* {
        for (const auto& target : targets) {
            if (target.web_socket_debugger_url && matches(target)) return &target;
        }
        return nullptr;
    };
    const TargetSummary* chosen = pick([&](const TargetSummary& t) { return t.id == selector; });
    if (chosen == nullptr) {
        chosen = pick([&](const TargetSummary& t) {
            return t.title.find(selector) != std::string::npos || t.url.find(selector) != std::string::npos;
        });
    }
    if (chosen != nullptr) return strip_ws_scheme(*chosen->web_socket_debugger_url);
    std::string message = "no inspector target matches \"" + escape_for_line(selector) + "\"; ";
    message += targets.empty() ? "the endpoint lists no targets" : "the endpoint lists:" + describe_targets(targets);
    return base::fail(std::move(message));
}

}  // namespace

WsTarget strip_ws_scheme(std::string_view url) {
    if (url.starts_with("ws://")) return {std::string(url.substr(5)), false};
    if (url.starts_with("wss://")) return {std::string(url.substr(6)), true};
    return {std::string(url), false};
}

base::Result<WsTarget> select_ws_target(std::string_view body, std::optional<std::string_view> selector) {
    auto document = parse_target_list(body);
    if (!document) return std::unexpected(std::move(document.error()));
    if (selector) return select_by(*document, *selector);
    const json::Value* url = nullptr;
    if (document->is_array() && !document->as_array().empty()) {
        url = document->as_array().front().member("webSocketDebuggerUrl");
    }
    if (url == nullptr || !url->is_string()) {
        return base::fail("no webSocketDebuggerUrl in inspector /json: " + std::string(body));
    }
    return strip_ws_scheme(url->as_string());
}

std::string discovery_context(std::string_view address) {
    return "failed to read inspector targets from http://" + std::string(address) + "/json";
}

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
