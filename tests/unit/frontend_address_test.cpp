#include "discovery/frontend_address.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel {
namespace {

TEST(FrontendAddress, BuiltInAndOverride) {
    struct Case {
        std::optional<std::string> pattern;
        std::string ws_target;
        std::string address;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "127.0.0.1:9229/abc",
         "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/abc&experiments=true&v8only=true"},
        {std::nullopt, "h/a&b#c?d e", "http://devtools.localhost/js_app.html?ws=h/a&b#c?d e&experiments=true&v8only=true"},
        {std::nullopt, "", "http://devtools.localhost/js_app.html?ws=&experiments=true&v8only=true"},
        {"x{ws}y{ws}", "T", "xTyT"},
        {"devtools://localhost/js_app.html?ws={ws}", "h:1/x", "devtools://localhost/js_app.html?ws=h:1/x"},
        {"no placeholder", "T", "no placeholder"},
        {"{WS} {ws", "T", "{WS} {ws"},
        {"{{ws}}", "T", "{T}"},
        {"{ws}", "{ws}", "{ws}"},  // the inserted text is not searched again
        {"", "T", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.value_or("<unset>"));
        EXPECT_EQ(compose_frontend_address(c.ws_target, c.pattern), c.address);
    }
}

TEST(FrontendAddress, ReadsTheEnvironment) {
    ::setenv("VORPEL_INSPECTOR_FRONTEND", "http://mine/{ws}", 1);
    EXPECT_EQ(compose_frontend_address("T"), "http://mine/T");
    ::setenv("VORPEL_INSPECTOR_FRONTEND", "\xff{ws}", 1);  // not Unicode: ignored
    EXPECT_EQ(compose_frontend_address("T"), "http://devtools.localhost/js_app.html?ws=T&experiments=true&v8only=true");
    ::unsetenv("VORPEL_INSPECTOR_FRONTEND");
    EXPECT_EQ(compose_frontend_address("T"), "http://devtools.localhost/js_app.html?ws=T&experiments=true&v8only=true");
}

}  // namespace
}  // namespace vorpel
