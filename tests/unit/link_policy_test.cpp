#include "window/link_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpel::window {
namespace {


TEST(LinkPolicy, MainViewStaysWithTheFrontend) {
    struct Case {
        std::string_view current_address;
        std::string_view target;
        LinkAction action;
    };
    const std::string_view builtin = "devtools://localhost/js_app.html?ws=127.0.0.1:9229/abc";
    const std::string_view served = "http://127.0.0.1:8080/front_end/js_app.html?ws=x";
    const std::vector<Case> cases = {
        // The frontend's own origin as this webview spells it; the other spelling is a web address.
        {builtin, "devtools://localhost/js_app.html?ws=other", LinkAction::follow},
        {builtin, "http://devtools.localhost/js_app.html", LinkAction::open_in_browser},
        {builtin, "DevTools://LocalHost/", LinkAction::follow},
        // Only the frontend's own origin: look-alike hosts, ports and user names are elsewhere.
        {builtin, "http://devtools.example/x.js", LinkAction::open_in_browser},
        {builtin, "http://devtools.localhost@evil.example/", LinkAction::open_in_browser},
        {builtin, "HTTP://DEVTOOLS.LOCALHOST@EVIL.EXAMPLE/", LinkAction::open_in_browser},
        {builtin, "http://devtools.evil.example/", LinkAction::open_in_browser},
        {builtin, "http://DevTools.Evil.Example/", LinkAction::open_in_browser},
        {builtin, "http://devtools.localhost:8080/", LinkAction::open_in_browser},
        {builtin, "http://user@devtools.localhost/", LinkAction::open_in_browser},
        {builtin, "devtools://evil.example/js_app.html", LinkAction::drop},
        {builtin, "HTTP://DEVTOOLS.LOCALHOST/js_app.html", LinkAction::open_in_browser},
        {builtin, "devtools://localhost", LinkAction::follow},
        {builtin, "devtools://localhost?x#y", LinkAction::follow},
        {builtin, "about:blank", LinkAction::follow},
        // A frontend served by the user: its origin, not its neighbours.
        {served, "http://127.0.0.1:8080/other.html", LinkAction::follow},
        {served, "HTTP://127.0.0.1:8080", LinkAction::follow},
        {served, "http://127.0.0.1:80801/", LinkAction::open_in_browser},
        {served, "http://127.0.0.1:8081/front_end/js_app.html", LinkAction::open_in_browser},
        {served, "https://127.0.0.1:8080/", LinkAction::open_in_browser},
        // The embedded frontend, shown after a page of the user's: its own origin is followed still.
        {served, "devtools://localhost/js_app.html", LinkAction::follow},
        {served, "http://devtools.localhost/js_app.html", LinkAction::open_in_browser},
        // Everything else leaves the program: web addresses for the browser, the rest dropped.
        {builtin, "https://developer.chrome.com/docs/devtools/", LinkAction::open_in_browser},
        {builtin, "http://example.com", LinkAction::open_in_browser},
        {builtin, "https://devtools.localhost/", LinkAction::open_in_browser},
        {builtin, "http://devtoolsx.localhost/", LinkAction::open_in_browser},
        {builtin, "file:///etc/passwd", LinkAction::drop},
        {builtin, "javascript:alert(1)", LinkAction::drop},
        {builtin, "data:text/html,<p>hi</p>", LinkAction::drop},
        {builtin, "mailto:someone@example.com", LinkAction::drop},
        {builtin, "", LinkAction::drop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(main_view_navigation(c.target, c.current_address, "devtools://localhost"), c.action)
            << c.current_address << " -> " << c.target;
    }
}

TEST(LinkPolicy, NewWindowsNeverOpenInside) {
    EXPECT_EQ(new_window_request("https://nodejs.org/api/"), LinkAction::open_in_browser);
    EXPECT_EQ(new_window_request("HTTP://example.com/"), LinkAction::open_in_browser);
    EXPECT_EQ(new_window_request("devtools://localhost/js_app.html"), LinkAction::drop);
    EXPECT_EQ(new_window_request("about:blank"), LinkAction::drop);
    EXPECT_EQ(new_window_request("file:///c:/windows/system32/calc.exe"), LinkAction::drop);
}

// On Windows the frontend's origin is the http spelling, and the scheme spelling is no address there.
TEST(LinkPolicy, TheOriginFollowedIsThePlatformsSpelling) {
    const std::string_view shown = "http://devtools.localhost/js_app.html?ws=x";
    EXPECT_EQ(main_view_navigation("http://devtools.localhost/x", shown, "http://devtools.localhost"), LinkAction::follow);
    EXPECT_EQ(main_view_navigation("devtools://localhost/x", shown, "http://devtools.localhost"), LinkAction::drop);
}

// The GTK view's one rule for what WebKit asks before a load.
TEST(LinkPolicy, TheBrowserOpensOnlyFromAUserGesture) {
    using enum NavigationVerdict;
    struct Case {
        std::string_view target;
        bool new_window;
        bool user_gesture;
        NavigationVerdict verdict;
    };
    const std::vector<Case> cases = {
        {"devtools://localhost/js_app.html", false, false, let_through},
        {"about:blank", false, false, let_through},
        {"https://nodejs.org/api/", false, true, ignore_and_open_in_browser},
        // A script's navigation to the web: a frame inside the page loads; the main frame is brought back home.
        {"https://nodejs.org/api/", false, false, let_through},
        {"https://nodejs.org/api/", true, true, ignore_and_open_in_browser},
        {"https://nodejs.org/api/", true, false, ignore},
        {"http://devtools.localhost/js_app.html", false, true, ignore_and_open_in_browser},
        {"file:///etc/passwd", false, true, ignore},
        {"javascript:alert(1)", false, false, ignore},
        {"devtools://localhost/js_app.html", true, true, ignore},
        {"mailto:someone@example.com", true, true, ignore},
    };
    for (const auto& c : cases) {
        const NavigationQuestion question{c.target, "devtools://localhost/js_app.html?ws=x", "devtools://localhost",
                                          c.new_window, c.user_gesture};
        EXPECT_EQ(decide_navigation(question), c.verdict)
            << c.target << (c.new_window ? " in a new window" : "") << (c.user_gesture ? " by the user" : " by a script");
    }
}

TEST(LinkPolicy, OnlyThePageTheProgramLoadedIsThatPage) {
    const std::string loaded = "devtools://localhost/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true";
    struct Case {
        std::string shown;
        bool same;
    };
    const Case cases[] = {
        {loaded, true},
        {loaded + "#fragment", true},
        {"DEVTOOLS://LocalHost/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true", true},
        // Another entry page, or the same one with another target or keys the program did not write.
        {"devtools://localhost/devtools_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true", false},
        {"devtools://localhost/js_app.html?ws=evil.example:80/x&experiments=true&v8only=true", false},
        {"devtools://localhost/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true&panel=x", false},
        {"devtools://localhost/js_app.html", false},
        {"devtools://localhost/integration_test_runner.html", false},
        // Another origin with the same path.
        {"http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true", false},
        {"devtools://localhost:1/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true", false},
        {"", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_loaded_page(c.shown, loaded), c.same) << c.shown;
    EXPECT_TRUE(is_loaded_page("http://devtools.localhost/node_app.html", "http://devtools.localhost/node_app.html"));
    EXPECT_FALSE(is_loaded_page("http://devtools.localhost/node_app.html?ws=x", "http://devtools.localhost/node_app.html"));
    EXPECT_FALSE(is_loaded_page("about:blank", "about:blank"));
}

TEST(LinkPolicy, OriginOfAnAddress) {
    EXPECT_EQ(origin_of("HTTP://Example.COM:8080/a/b?c#d"), "http://example.com:8080");
    EXPECT_EQ(origin_of("http://example.com?x=1"), "http://example.com");
    EXPECT_EQ(origin_of("devtools://localhost"), "devtools://localhost");
    EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace vorpel::window
