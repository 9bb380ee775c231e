/*
 * Runs decide_follow over the three inputs it weighs: the target now shown, the body of a fresh
 * target list (or none if the check failed), and the rule for choosing a replacement. The first
 * tests pass short hand-written lists; the later ones build Chromium-like lists with page() and
 * list(). A decision carries a kind and, for a target found, what to show next. The last test
 * feeds one decision's target back in as the next shown target, the way repeated checks do.
 */
#include "discovery/follow_decision.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "discovery/targets.hpp"

namespace vorpel::discovery {
namespace {

using Kind = FollowDecision::Kind;

// No selector and no demand for the same page: when the shown target is gone, the first entry of
// the list replaces it.
const FollowRule FIRST_TARGET{};
// No selector, but a replacement must have the type and url of the shown target; otherwise the
// answer is no_target.
const FollowRule SAME_PAGE{std::nullopt, true};

TEST(FollowDecision, EveryOutcomeOfACheck) {
    struct Case {
        const char* name;
        std::optional<std::string> body;
        Kind kind;
        WsTarget target = {};  // the new one, for new_target
    };
    // The last segment of this address, "old", is what an entry's id is compared with when the
    // entry has no address of its own.
    const ShownTarget shown{{"127.0.0.1:9229/old", false}, "", ""};
    // A match needs the whole address and the same TLS flag, so ".../older" and the wss form of
    // ".../old" both count as new targets. Only the first entry is a candidate for replacement: if
    // it has no address the result is no_target, even when the second entry has one. A missing
    // body is a failure, while an empty or unreadable one is no_target.
    const std::vector<Case> cases = {
        {"same target", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}])", Kind::same_target},
        {"same target, more in the list", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}, {"webSocketDebuggerUrl": "ws://x/y"}])",
         Kind::same_target},
        {"new target", R"([{"webSocketDebuggerUrl": "ws://127.0.0.1:9229/new"}])", Kind::new_target, {"127.0.0.1:9229/new", false}},
        {"new target under wss", R"([{"webSocketDebuggerUrl": "wss://h/new"}])", Kind::new_target, {"h/new", true}},
        {"the same address, now under TLS", R"([{"webSocketDebuggerUrl": "wss://127.0.0.1:9229/old"}])", Kind::new_target,
         {"127.0.0.1:9229/old", true}},
        // A host that reorders its list (Chromium, by recent activity) or adds a target in front keeps the one shown.
        {"a new first target, the shown one still listed", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"webSocketDebuggerUrl": "ws://127.0.0.1:9229/old"}])",
         Kind::same_target},
        {"shown without its address while attached, by its id", R"([{"id": "new", "webSocketDebuggerUrl": "ws://x/new"}, {"id": "old"}])",
         Kind::same_target},
        {"an id that only ends the shown address's last segment", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"id": "ld"}])",
         Kind::new_target, {"x/y", false}},
        {"gone, the new first target chosen", R"([{"webSocketDebuggerUrl": "ws://x/y"}, {"webSocketDebuggerUrl": "ws://127.0.0.1:9229/older"}])",
         Kind::new_target, {"x/y", false}},
        {"the check failed", std::nullopt, Kind::failure},
        {"empty list", "[]", Kind::no_target},
        {"first target without an address", R"([{"id": "a"}, {"webSocketDebuggerUrl": "ws://x/y"}])", Kind::no_target},
        {"not JSON", "<html>", Kind::no_target},
        {"empty body", "", Kind::no_target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FollowDecision decision = decide_follow(shown, c.body, FIRST_TARGET);
        EXPECT_EQ(decision.kind, c.kind);
        // The other kinds leave c.target at its default, so comparing it there would prove
        // nothing.
        if (c.kind == Kind::new_target) {
            EXPECT_EQ(decision.target.ws_target, c.target);
        }
    }
}

TEST(FollowDecision, SelectsAsAtStartWithTheSelector) {
    // A restarted page is found again by its title, wherever it now stands in the list.
    const FollowRule by_title{"app.js", false};
    // The wanted page stands second on purpose: taking the first entry would give h/w2 instead of
    // h/n2.
    const std::string restarted = R"([{"id": "w", "title": "worker", "webSocketDebuggerUrl": "ws://h/w2"},
                                      {"id": "n", "title": "app.js", "webSocketDebuggerUrl": "ws://h/n2"}])";
    // The entries carry no type or url, so both come back empty in the new target.
    EXPECT_EQ(decide_follow({{"h/n1", false}, "", ""}, restarted, by_title), (FollowDecision{Kind::new_target, {{"h/n2", false}, "", ""}}));
    EXPECT_EQ(decide_follow({{"h/n2", false}, "", ""}, restarted, by_title).kind, Kind::same_target);
    // The worker is still listed first with a usable address, but a selector that matches nothing
    // must not fall back to it.
    const std::string gone = R"([{"id": "w", "title": "worker", "webSocketDebuggerUrl": "ws://h/w2"}])";
    EXPECT_EQ(decide_follow({{"h/n2", false}, "", ""}, gone, by_title).kind, Kind::no_target);
}

// Builds one list entry. The arguments go into the JSON unescaped, so they must hold no quotes or
// backslashes. An attached page is written without its address.
std::string page(const char* id, const char* type, const char* url, bool attached = false) {
    std::string entry = std::string(R"({"id":")") + id + R"(","type":")" + type + R"(","url":")" + url + "\"";
    if (!attached) entry += std::string(R"(,"webSocketDebuggerUrl":"ws://h:1/devtools/page/)") + id + "\"";
    return entry + "}";
}

std::string list(std::initializer_list<std::string> entries) {
    std::string body = "[";
    // The body starts as "[", of size 1, so only the entries after the first get a comma in front;
    // no entries give "[]".
    for (const auto& entry : entries) body += (body.size() > 1 ? "," : "") + entry;
    return body + "]";
}

// On a host of many pages, the window stays with the page the user chose: a
// closed tab is not replaced by whatever page the list now names first.
TEST(FollowDecision, OnAHostOfManyPagesOnlyTheSamePageComesBack) {
    struct Case {
        const char* name;
        std::string body;
        FollowRule rule;
        Kind kind;
        std::string target = {};  // the new one's id, for new_target
    };
    const ShownTarget shown{{"h:1/devtools/page/A", false}, "page", "http://app/"};
    // With SAME_PAGE both type and url must agree, and the entry must have an address to connect
    // to. A selector overrides that: "other" picks B by its url although C has the url of the
    // shown page.
    const std::vector<Case> cases = {
        {"the shown page closed, another page open", list({page("B", "page", "http://other/")}), SAME_PAGE, Kind::no_target},
        {"the same page come back under a new id", list({page("B", "page", "http://other/"), page("C", "page", "http://app/")}),
         SAME_PAGE, Kind::new_target, "C"},
        {"the same url as another type", list({page("C", "iframe", "http://app/"), page("D", "service_worker", "http://app/")}),
         SAME_PAGE, Kind::no_target},
        {"the same page come back, attached by another client", list({page("C", "page", "http://app/", true)}), SAME_PAGE,
         Kind::no_target},
        {"an empty list", "[]", SAME_PAGE, Kind::no_target},
        {"node and deno: the new first target", list({page("B", "page", "http://other/"), page("C", "page", "http://app/")}),
         FIRST_TARGET, Kind::new_target, "B"},
        {"--target names another page", list({page("B", "page", "http://other/"), page("C", "page", "http://app/")}),
         FollowRule{"other", true}, Kind::new_target, "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FollowDecision decision = decide_follow(shown, c.body, c.rule);
        EXPECT_EQ(decision.kind, c.kind);
        if (c.kind == Kind::new_target) {
            // Only the id is kept in the case; the prefix is the one page() writes.
            EXPECT_EQ(decision.target.ws_target.target, "h:1/devtools/page/" + c.target);
            EXPECT_EQ(decision.target.type, "page");
        }
    }
}

// The page shown may navigate while it is shown: the page that comes back is the one last listed.
TEST(FollowDecision, TheShownPageIsKnownByWhatTheListLastSaid) {
    const ShownTarget shown{{"h:1/devtools/page/A", false}, "page", "http://app/"};
    // A is listed without an address, so it is matched by its id. The decision keeps the known
    // address and takes the new url from the list.
    const FollowDecision navigated = decide_follow(shown, list({page("A", "page", "http://app/next", true)}), SAME_PAGE);
    EXPECT_EQ(navigated, (FollowDecision{Kind::same_target, {shown.ws_target, "page", "http://app/next"}}));
    // B has the url A had at first and C the one A had last. Had the earlier decision kept the old
    // url, B would be chosen here.
    const std::string reopened = list({page("B", "page", "http://app/"), page("C", "page", "http://app/next")});
    EXPECT_EQ(decide_follow(navigated.target, reopened, SAME_PAGE).target.ws_target.target, "h:1/devtools/page/C");
}

}  // namespace
}  // namespace vorpel::discovery
