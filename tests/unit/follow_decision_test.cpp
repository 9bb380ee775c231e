#include "discovery/follow_decision.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "discovery/targets.hpp"

namespace vorpel::discovery {
namespace {

using Kind = FollowDecision::Kind;

TEST(FollowDecision, EveryOutcomeOfACheck) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
        FollowDecision decision;
    };
    const WsTarget shown{"127.0.0.1:9229/old", false};
    const std::vector<Case> cases = {
        {"same target", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}])", {Kind::same_target, {}}},
        {"same target, more in the list", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}, {"webSocketDebuggerUrl": "ws://x/y"}])",
         {Kind::same_target, {}}},
        {"new target", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/new"}])", {Kind::new_target, {"127.0.0.1:9229/new", false}}},
        {"new target under wss", R"([{"webSocketDebuggerUrl": "wss://h/new"}])", {Kind::new_target, {"h/new", true}}},
        {"the same address, now under TLS", R"([{"webSocketDebuggerUrl": "wss://127.0.0.1:9229/old"}])",
         {Kind::new_target, {"127.0.0.1:9229/old", true}}},
        // A host that reorders its list (Chromium, by recent activity) or adds a target in front keeps the one shown.
        {"a new first target, the shown one still listed", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}])",
         {Kind::same_target, {}}},
        {"shown without its address while attached, by its id", R"([{"id": "new", "webSocketDebuggerUrl": "ws://x/new"}, {"id": "old"}])",
         {Kind::same_target, {}}},
        {"an id that only ends the shown address's last segment", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"id": "ld"}])",
         {Kind::new_target, {"x/y", false}}},
        {"gone, the new first target chosen", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"webSocketDebuggerUrl": "ws://127.0.0.1:9229/older"}])",
         {Kind::new_target, {"x/y", false}}},
        {"the check failed", std::nullopt, {Kind::failure, {}}},
        {"empty list", "[]", {Kind::no_target, {}}},
        {"first target without an address", R"([{"id": "a"}, {"webSocketDebuggerUrl": "ws://x/y"}])", {Kind::no_target, {}}},
        {"not JSON", "<html>", {Kind::no_target, {}}},
        {"empty body", "", {Kind::no_target, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decide_follow(shown, c.body, [](std::string_view body) { return select_ws_target(body); }), c.decision);
    }
}

TEST(FollowDecision, SelectsAsAtStartWithTheSelector) {
    // A restarted page is found again by its title, wherever it now stands in the list.
    const TargetSelection by_title = [](std::string_view body) { return select_ws_target(body, "app.js"); };
    const std::string restarted = R"([{"id": "w", "title": "worker", "webSocketDebuggerUrl": "ws://h/w2"},
                                      {"id": "n", "title": "app.js", "webSocketDebuggerUrl": "ws://h/n2"}])";
    EXPECT_EQ(decide_follow({"h/n1", false}, restarted, by_title), (FollowDecision{Kind::new_target, {"h/n2", false}}));
    EXPECT_EQ(decide_follow({"h/n2", false}, restarted, by_title), (FollowDecision{Kind::same_target, {}}));
    const std::string gone = R"([{"id": "w", "title": "worker", "webSocketDebuggerUrl": "ws://h/w2"}])";
    EXPECT_EQ(decide_follow({"h/n2", false}, gone, by_title), (FollowDecision{Kind::no_target, {}}));
}

}  // namespace
}  // namespace vorpel::discovery
