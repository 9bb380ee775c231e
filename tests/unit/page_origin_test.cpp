#include "window/page_origin.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace vorpel::window {
namespace {

constexpr std::string_view ORIGIN = "http://devtools.localhost";

TEST(PageOrigin, DocumentsOfThePageItself) {
    for (const std::string_view address : {
             "http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/abc",
             "http://devtools.localhost",
             "http://devtools.localhost?x",
             "http://devtools.localhost#top",
             "HTTP://DevTools.LocalHost/js_app.html",
             // A browser reads the backslash as a slash: the "@" is in the path.
             "http://devtools.localhost\\@evil.example/",
         }) {
        EXPECT_TRUE(is_at_origin(address, ORIGIN)) << address;
    }
    EXPECT_TRUE(is_at_origin("http://127.0.0.1:8080/x", "http://127.0.0.1:8080/"));
}

TEST(PageOrigin, ForeignDocuments) {
    for (const std::string_view address : {
             "http://devtools.localhost@evil.example/",
             "http://user:pass@devtools.localhost/",
             "http://devtools.localhost.evil.example/",
             "http://devtools.localhost:8080/",
             "http://devtools.localhost:80/",
             "http://devtools.evil.example/",
             "https://devtools.localhost/",
             "devtools://localhost/js_app.html",
             "http://devtools.localhos/",
             "about:blank",
             "",
             "http://",
             "://devtools.localhost",
         }) {
        EXPECT_FALSE(is_at_origin(address, ORIGIN)) << address;
    }
}

TEST(PageOrigin, AnOriginThatCannotBeReadMatchesNothing) {
    EXPECT_FALSE(is_at_origin("http://devtools.localhost/", ""));
    EXPECT_FALSE(is_at_origin("", ""));
    EXPECT_FALSE(is_at_origin("http://a@b/", "http://a@b"));
}

}  // namespace
}  // namespace vorpel::window
