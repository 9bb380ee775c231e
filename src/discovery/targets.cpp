/*
 * Reads the JSON list an inspector endpoint serves and picks the WebSocket address of one target
 * from it. Functions that take a body parse it with parse_target_list first, then work on the
 * document or on the summaries made from it. Without a selector only element 0 is looked at; with
 * one, select_by searches the summaries in list order. Nothing is kept between calls, and failures
 * come back as base::Result errors.
 */
#include "discovery/targets.hpp"

#include "discovery/target_lines.hpp"

namespace vorpel::discovery {
namespace {

// A missing member and one of another type both read as empty, so one odd member does not drop the
// target from the list.
std::string string_member(const json::Value& object, std::string_view name) {
    const json::Value* value = object.member(name);
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

base::Result<WsTarget> select_by(const json::Value& document, std::string_view selector) {
    const auto targets = target_summaries(document);
    // Targets without an address are skipped, which is what lets the caller dereference the chosen
    // one's address. The pointer leads into `targets` and is good only as long as that vector.
    const auto pick = [&](auto matches) -> const TargetSummary* {
        for (const auto& target : targets) {
            if (target.web_socket_debugger_url && matches(target)) return &target;
        }
        return nullptr;
    };
    const auto matches_id = [&](const TargetSummary& t) { return t.id == selector; };
    const auto matches_text = [&](const TargetSummary& t) {
        return t.title.find(selector) != std::string::npos || t.url.find(selector) != std::string::npos;
    };
    // Ids are tried over the whole list before any title or url. For the selector "A1", a second
    // target with id "A1" wins over a first one titled "A1 page".
    const TargetSummary* chosen = pick(matches_id);
    if (chosen == nullptr) chosen = pick(matches_text);
    if (chosen != nullptr) return strip_ws_scheme(*chosen->web_socket_debugger_url);
    // Chromium lists a target without its address while another client is
    // attached to it: "no match" would send the user looking for a typo.
    for (const auto& target : targets) {
        if (!target.web_socket_debugger_url && (matches_id(target) || matches_text(target))) {
            // A target matched by its text may have an empty id; the selector then stands in, so
            // that the message still names something.
            return base::fail("target " + escape_for_line(target.id.empty() ? selector : std::string_view(target.id)) +
                              " is listed without a webSocketDebuggerUrl: is another debugger attached?");
        }
    }
    std::string message = "no inspector target matches \"" + escape_for_line(selector) + "\"; ";
    message += targets.empty() ? "the endpoint lists no targets" : "the endpoint lists:" + describe_targets(targets);
    return base::fail(std::move(message));
}

}  // namespace

base::Result<json::Value> parse_target_list(std::string_view body) {
    auto document = json::parse(body);
    if (!document) {
        return std::unexpected(
            base::Error::from_message(document.error().to_string()).context("inspector /json was not valid JSON"));
    }
    return std::move(*document);
}

std::vector<TargetSummary> target_summaries(const json::Value& document) {
    std::vector<TargetSummary> targets;
    if (!document.is_array()) return targets;
    for (const auto& element : document.as_array()) {
        TargetSummary target{string_member(element, "id"), string_member(element, "type"),
                             string_member(element, "title"), string_member(element, "url"), std::nullopt};
        // An absent address stays nullopt and is not turned into an empty string, because
        // select_by decides by presence alone.
        if (const json::Value* ws = element.member("webSocketDebuggerUrl"); ws != nullptr && ws->is_string()) {
            target.web_socket_debugger_url = ws->as_string();
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

base::Result<std::vector<TargetSummary>> read_target_list(std::string_view body) {
    auto document = parse_target_list(body);
    if (!document) return std::unexpected(std::move(document.error()));
    if (!document->is_array()) return base::fail("no target list in inspector /json: " + std::string(body));
    return target_summaries(*document);
}

base::Result<WsTarget> select_ws_target(std::string_view body, std::optional<std::string_view> selector) {
    auto document = parse_target_list(body);
    if (!document) return std::unexpected(std::move(document.error()));
    // A document that is not a list gives no summaries here, so with a selector it ends in "the
    // endpoint lists no targets".
    if (selector) return select_by(*document, *selector);
    const json::Value* url = nullptr;
    // front() needs a non-empty list. For an empty list, or no list at all, `url` stays null and
    // shares the error below.
    if (document->is_array() && !document->as_array().empty()) {
        url = document->as_array().front().member("webSocketDebuggerUrl");
    }
    if (url == nullptr || !url->is_string()) {
        return base::fail("no webSocketDebuggerUrl in inspector /json: " + std::string(body));
    }
    return strip_ws_scheme(url->as_string());
}

}  // namespace vorpel::discovery
