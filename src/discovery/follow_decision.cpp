#include "discovery/follow_decision.hpp"

namespace vorpel::discovery {

FollowDecision decide_follow(const WsTarget& shown, const std::optional<std::string>& body, const TargetSelection& select) {
    using Kind = FollowDecision::Kind;
    if (!body) return {Kind::failure, {}};
    auto selected = select(*body);
    if (!selected) return {Kind::no_target, {}};
    if (*selected == shown) return {Kind::same_target, {}};
    return {Kind::new_target, std::move(*selected)};
}

}  // namespace vorpel::discovery
