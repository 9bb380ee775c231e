#pragma once
// What one check of the inspector's target list means for the window that
// shows a target: a pure function, so that every case is easy to test.

#include <optional>
#include <string>

#include "discovery/ws_target.hpp"

namespace vorpel::discovery {

// The target the window shows, as the list last described it: a page may
// navigate while it is shown, so its url is taken from every check.
struct ShownTarget {
    WsTarget ws_target;
    std::string type;  // "page", "node", …; empty when the list gave none
    std::string url;
    bool operator==(const ShownTarget&) const = default;
};

// Which target the window moves to once the one it shows has gone.
struct FollowRule {
    // --target: the first target the selector picks, as at start.
    std::optional<std::string> selector;
    // Without a selector, on a host that lists many pages (Chromium-based): only
    // the page shown, come back under a new id (a target of its type and url);
    // another page there is one the user never chose. A host with one debuggee
    // per address (node, deno) moves to its new first target.
    bool same_page_only = false;
    bool operator==(const FollowRule&) const = default;
};

struct FollowDecision {
    enum class Kind {
        same_target,  // the target shown is still listed, wherever it stands: nothing to do
        new_target,   // it has gone and the rule names another one: show `target`
        failure,      // the check got no target list (refused, silent, garbage, not 200)
        no_target,    // a body, but nothing in it to show (not JSON, no match)
    };
    Kind kind = Kind::failure;
    // same_target: the shown one as listed now; new_target: the one to show.
    ShownTarget target;
    bool operator==(const FollowDecision&) const = default;
};

// `body` is the body of the check's successful response, nothing when the check failed.
FollowDecision decide_follow(const ShownTarget& shown, const std::optional<std::string>& body, const FollowRule& rule);

}  // namespace vorpel::discovery
