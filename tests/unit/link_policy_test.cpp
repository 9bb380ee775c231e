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
        // The frontend's own scheme, in both of its forms, whatever the host.
        {builtin, "devtools://localhost/js_app.html?ws=other", LinkAction::follow},
        {builtin, "http://devtools.localhost/js_app.html", LinkAction::follow},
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
        {builtin, "HTTP://DEVTOOLS.LOCALHOST/js_app.html", LinkAction::follow},
        {builtin, "http://devtools.localhost", LinkAction::follow},
        {builtin, "http://devtools.localhost?x#y", LinkAction::follow},
        {builtin, "about:blank", LinkAction::follow},
        // A frontend served by the user: its origin, not its neighbours.
        {served, "http://127.0.0.1:8080/other.html", LinkAction::follow},
        {served, "HTTP://127.0.0.1:8080", LinkAction::follow},
        {served, "http://127.0.0.1:80801/", LinkAction::open_in_browser},
        {served, "http://127.0.0.1:8081/front_end/js_app.html", LinkAction::open_in_browser},
        {served, "https://127.0.0.1:8080/", LinkAction::open_in_browser},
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
        EXPECT_EQ(main_view_navigation(c.target, c.current_address), c.action) << c.current_address << " -> " << c.target;
    }
}

TEST(LinkPolicy, NewWindowsNeverOpenInside) {
    EXPECT_EQ(new_window_request("https://nodejs.org/api/"), LinkAction::open_in_browser);
    EXPECT_EQ(new_window_request("HTTP://example.com/"), LinkAction::open_in_browser);
    EXPECT_EQ(new_window_request("devtools://localhost/js_app.html"), LinkAction::drop);
    EXPECT_EQ(new_window_request("about:blank"), LinkAction::drop);
    EXPECT_EQ(new_window_request("file:///c:/windows/system32/calc.exe"), LinkAction::drop);
}

TEST(LinkPolicy, OriginOfAnAddress) {
    EXPECT_EQ(origin_of("HTTP://Example.COM:8080/a/b?c#d"), "http://example.com:8080");
    EXPECT_EQ(origin_of("http://example.com?x=1"), "http://example.com");
    EXPECT_EQ(origin_of("devtools://localhost"), "devtools://localhost");
    EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace vorpel::window
