#include "assets/frontend_origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorpel::assets {
namespace {

TEST(FrontendOrigin, TheTwoSpellingsOfOneAddress) {
    struct Case {
        std::string address;
        std::optional<std::string> in_scheme_spelling;  // to_scheme_spelling
        std::optional<std::string> in_http_spelling;    // to_http_spelling
    };
    // The host after the scheme name is carried over whatever it is: devtools.example becomes
    // example. The dot after "devtools" is required, so devtoolsx.localhost does not match, and
    // neither does https.
    const std::vector<Case> cases = {
        {"http://devtools.localhost/js_app.html?ws=h:1/x", "devtools://localhost/js_app.html?ws=h:1/x", std::nullopt},
        {"devtools://localhost/js_app.html?ws=h:1/x", std::nullopt, "http://devtools.localhost/js_app.html?ws=h:1/x"},
        {"http://devtools.example/Images/a.svg", "devtools://example/Images/a.svg", std::nullopt},
        // Only the start of an address is its spelling; the rest is left as it is.
        {"devtools://localhost/?next=devtools://x", std::nullopt, "http://devtools.localhost/?next=devtools://x"},
        {"http://127.0.0.1:8080/?ws=http://devtools.localhost/", std::nullopt, std::nullopt},
        {"http://devtoolsx.localhost/", std::nullopt, std::nullopt},
        {"https://devtools.localhost/", std::nullopt, std::nullopt},
        {"devtools:/localhost/", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(to_scheme_spelling(c.address, FRONTEND_SCHEME), c.in_scheme_spelling);
        EXPECT_EQ(to_http_spelling(c.address, FRONTEND_SCHEME), c.in_http_spelling);
    }
}

TEST(FrontendOrigin, TheOriginsAreTheSchemesTwoSpellings) {
    // Ties the origin constants to the conversion functions: if one constant changed alone, the
    // round trip would no longer meet.
    const std::string http_page = std::string(FRONTEND_HTTP_ORIGIN) + "/js_app.html";
    const std::string scheme_page = std::string(FRONTEND_SCHEME_ORIGIN) + "/js_app.html";
    EXPECT_EQ(to_scheme_spelling(http_page, FRONTEND_SCHEME), scheme_page);
    EXPECT_EQ(to_http_spelling(scheme_page, FRONTEND_SCHEME), http_page);
    EXPECT_TRUE(http_page.starts_with(http_spelling_prefix(FRONTEND_SCHEME)));
}

}  // namespace
}  // namespace vorpel::assets
