#include "discovery/follow_decision.hpp"

#include <vector>

#include "discovery/targets.hpp"

namespace vorpel::discovery {
namespace {

// Whether `targets` still holds the one shown: by its address, or, for a target
// listed without one (Chromium drops it while a client, such as our own window,
// is attached), by its id, which ends the address of every V8 host we know.
bool lists_target(const std::vector<TargetSummary>& targets, const WsTarget& shown) {
    for (const auto& target : targets) {
        if (target.web_socket_debugger_url) {
            if (strip_ws_scheme(*target.web_socket_debugger_url) == shown) return true;
        } else if (!target.id.empty() && shown.target.ends_with("/" + target.id)) {
            return true;
        }
    }
    return false;
}

}  // namespace

FollowDecision decide_follow(const WsTarget& shown, const std::optional<std::string>& body, const TargetSelection& select) {
    using Kind = FollowDecision::Kind;
    if (!body) return {Kind::failure, {}};
    auto document = parse_target_list(*body);
    if (!document) return {Kind::no_target, {}};
    // A host may reorder its list (Chromium puts the most recently active first):
    // while the target shown is anywhere in it, there is nothing to follow.
    if (lists_target(target_summaries(*document), shown)) return {Kind::same_target, {}};
    auto selected = select(*body);
    if (!selected) return {Kind::no_target, {}};
    return {Kind::new_target, std::move(*selected)};
}

}  // namespace vorpel::discovery
