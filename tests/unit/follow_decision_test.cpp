#include "discovery/follow_decision.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "discovery/ws_target.hpp"

namespace vorpel {
namespace {

using Kind = FollowDecision::Kind;

TEST(FollowDecision, EveryOutcomeOfACheck) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
        FollowDecision decision;
    };
    const std::string shown = "127.0.0.1:9229/old";
    const std::vector<Case> cases = {
        {"same target", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}])", {Kind::same_target, ""}},
        {"same target, more in the list", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}, {"webSocketDebuggerUrl": "ws://x/y"}])",
         {Kind::same_target, ""}},
        {"new target", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/new"}])", {Kind::new_target, "127.0.0.1:9229/new"}},
        {"new target under wss", R"([{"webSocketDebuggerUrl": "wss://h/new"}])", {Kind::new_target, "h/new"}},
        {"new target elsewhere in the old list", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}])",
         {Kind::new_target, "x/y"}},
        {"the check failed", std::nullopt, {Kind::failure, ""}},
        {"empty list", "[]", {Kind::no_target, ""}},
        {"first target without an address", R"([{"id": "a"}, {"webSocketDebuggerUrl": "ws://x/y"}])", {Kind::no_target, ""}},
        {"not JSON", "<html>", {Kind::no_target, ""}},
        {"empty body", "", {Kind::no_target, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_follow(shown, c.body, &select_ws_target), c.decision);
    }
}

TEST(FollowDecision, UsesTheSelectionItIsGiven) {
    // The watch selects as discovery did at start, whatever that selection is.
    const TargetSelection second = [](std::string_view body) -> Result<std::string> {
        if (body == "b") return std::string("B");
        return fail("no such target");
    };
    EXPECT_EQ(decide_follow("A", std::string("b"), second), (FollowDecision{Kind::new_target, "B"}));
    EXPECT_EQ(decide_follow("B", std::string("b"), second), (FollowDecision{Kind::same_target, ""}));
    EXPECT_EQ(decide_follow("B", std::string("c"), second), (FollowDecision{Kind::no_target, ""}));
}

}  // namespace
}  // namespace vorpel
