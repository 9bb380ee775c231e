#include "discovery/frontend_address.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel::discovery {
namespace {

TEST(FrontendAddress, BuiltInAndOverride) {
    struct Case {
        std::optional<std::string> pattern;
        WsTarget ws_target;
        std::string address;
        FrontendEntry entry = FrontendEntry::javascript_only;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {"127.0.0.1:9229/abc"},
         "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true"},
        {std::nullopt, {"[::1]:9229/0f2c-4e", false},
         "http://devtools.localhost/js_app.html?ws=[::1]:9229/0f2c-4e&experiments=true&v8only=true"},
        // A TLS target keeps its TLS.
        {std::nullopt, {"host:443/devtools/page/A1", true},
         "http://devtools.localhost/js_app.html?wss=host:443/devtools/page/A1&experiments=true&v8only=true"},
        // What would end or change the value is percent-encoded; '?', '/', ':', '=' read the same.
        {std::nullopt, {"h/a&b#c?d e"}, "http://devtools.localhost/js_app.html?ws=h/a%26b%23c?d%20e&experiments=true&v8only=true"},
        {std::nullopt, {"h/x&v8only=false#y"},
         "http://devtools.localhost/js_app.html?ws=h/x%26v8only=false%23y&experiments=true&v8only=true"},
        {std::nullopt, {"h/%41+b\t\x7f\xc3\xa9"},
         "http://devtools.localhost/js_app.html?ws=h/%2541%2Bb%09%7F%C3%A9&experiments=true&v8only=true"},
        {std::nullopt, {""}, "http://devtools.localhost/js_app.html?ws=&experiments=true&v8only=true"},
        {"x{ws}y{ws}", {"T"}, "xTyT"},
        {"devtools://localhost/js_app.html?ws={ws}", {"h:1/x"}, "devtools://localhost/js_app.html?ws=h:1/x"},
        {"p?ws={ws}", {"h/a&b#c", true}, "p?ws=h/a&b#c"},  // a pattern gets the target as it is
        {"no placeholder", {"T"}, "no placeholder"},
        {"{WS} {ws", {"T"}, "{WS} {ws"},
        {"{{ws}}", {"T"}, "{T}"},
        {"{ws}", {"{ws}"}, "{ws}"},  // the inserted text is not searched again
        {"", {"T"}, ""},
        // A Chromium page gets the full frontend, without the JavaScript-only keys.
        {std::nullopt, {"127.0.0.1:9222/devtools/page/A1"},
         "http://devtools.localhost/devtools_app.html?ws=127.0.0.1:9222/devtools/page/A1", FrontendEntry::full},
        {std::nullopt, {"h/a&b", true}, "http://devtools.localhost/devtools_app.html?wss=h/a%26b", FrontendEntry::full},
        {"p?ws={ws}", {"h:1/x"}, "p?ws=h:1/x", FrontendEntry::full},  // the user's frontend is the user's
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.value_or("<unset>") + " / " + c.ws_target.target);
        EXPECT_EQ(compose_frontend_address(c.ws_target, c.pattern, c.entry), c.address);
    }
}

}  // namespace
}  // namespace vorpel::discovery
