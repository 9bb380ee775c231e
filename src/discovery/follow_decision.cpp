#include "discovery/follow_decision.hpp"

#include <vector>

#include "discovery/targets.hpp"

namespace vorpel::discovery {
namespace {

// The entry of `targets` that is the one shown: by its address, or, for a target
// listed without one (Chromium drops it while a client, such as our own window,
// is attached), by its id, which ends the address of every V8 host we know.
const TargetSummary* find_shown(const std::vector<TargetSummary>& targets, const WsTarget& shown) {
    for (const auto& target : targets) {
        if (target.web_socket_debugger_url) {
            if (strip_ws_scheme(*target.web_socket_debugger_url) == shown) return &target;
        } else if (!target.id.empty() && shown.target.ends_with("/" + target.id)) {
            return &target;
        }
    }
    return nullptr;
}

const TargetSummary* find_same_page(const std::vector<TargetSummary>& targets, const ShownTarget& shown) {
    for (const auto& target : targets) {
        if (target.web_socket_debugger_url && target.type == shown.type && target.url == shown.url) return &target;
    }
    return nullptr;
}

ShownTarget shown_as(const TargetSummary& target) {
    return {strip_ws_scheme(*target.web_socket_debugger_url), target.type, target.url};
}

}  // namespace

FollowDecision decide_follow(const ShownTarget& shown, const std::optional<std::string>& body, const FollowRule& rule) {
    using Kind = FollowDecision::Kind;
    if (!body) return {Kind::failure, {}};
    auto document = parse_target_list(*body);
    if (!document) return {Kind::no_target, {}};
    const std::vector<TargetSummary> targets = target_summaries(*document);
    // A host may reorder its list (Chromium puts the most recently active first):
    // while the target shown is anywhere in it, there is nothing to follow.
    if (const TargetSummary* listed = find_shown(targets, shown.ws_target)) {
        return {Kind::same_target, {shown.ws_target, listed->type, listed->url}};
    }
    if (rule.same_page_only && !rule.selector) {
        const TargetSummary* again = find_same_page(targets, shown);
        if (again == nullptr) return {Kind::no_target, {}};
        return {Kind::new_target, shown_as(*again)};
    }
    auto selected = select_ws_target(*body, rule.selector);
    if (!selected) return {Kind::no_target, {}};
    for (const auto& target : targets) {
        if (target.web_socket_debugger_url && strip_ws_scheme(*target.web_socket_debugger_url) == *selected) {
            return {Kind::new_target, shown_as(target)};
        }
    }
    return {Kind::new_target, {std::move(*selected), {}, {}}};
}

}  // namespace vorpel::discovery
