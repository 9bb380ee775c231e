#pragma once
// What one check of the inspector's target list means for the window that
// shows a target: a pure function, so that every case is easy to test.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "discovery/ws_target.hpp"

namespace vorpel::discovery {

// The target to show from a target list body: the same selection as at start.
using TargetSelection = std::function<base::Result<WsTarget>(std::string_view body)>;

struct FollowDecision {
    enum class Kind {
        same_target,  // the target shown is still listed, wherever it stands: nothing to do
        new_target,   // it has gone and the selection names another one: show `ws_target`
        failure,      // the check got no target list (refused, silent, garbage, not 200)
        no_target,    // a body, but nothing in it to show (not JSON, no match)
    };
    Kind kind = Kind::failure;
    WsTarget ws_target;  // the new target, for new_target only
    bool operator==(const FollowDecision&) const = default;
};

// `body` is the body of the check's successful response, nothing when the check failed.
FollowDecision decide_follow(const WsTarget& shown, const std::optional<std::string>& body, const TargetSelection& select);

}  // namespace vorpel::discovery
