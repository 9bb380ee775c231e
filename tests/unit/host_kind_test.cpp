/*
 * Checks three small classifiers of an inspector host and its targets: whether a version body
 * names Chromium, whether a target's address has a devtools path, and whether a target type is a
 * page.
 */
#include "discovery/host_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorpel::discovery {
namespace {

TEST(HostKind, ChromiumNamesItselfInVersion) {
    struct Case {
        std::string body;
        bool chromium;
    };
    // The body must be a JSON object with text under "Browser". An array around it, a number, or
    // "Chrome/" in something that is not JSON does not count.
    const std::vector<Case> cases = {
        {R"({"Browser":"HeadlessChrome/140.0.7339.185","Protocol-Version":"1.3"})", true},
        {R"({"Browser":"Chrome/120.0.0.0"})", true},
        // Electron and CEF report Chrome in the user agent too.
        {R"({"Browser":"Electron/30","User-Agent":"Mozilla/5.0 Chrome/124.0 Electron/30"})", true},
        {R"({"Browser":"node.js/v20.11.0","Protocol-Version":"1.1"})", false},
        {R"({"Browser":"Deno/1.46.3","Protocol-Version":"1.3","V8-Version":"12.9"})", false},
        {R"({"Browser":42})", false},
        {R"([{"Browser":"Chrome/1"}])", false},
        {"not json Chrome/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(names_chromium(c.body), c.chromium);
    }
}

TEST(HostKind, OnlyDevtoolsPathsAreAskedFurther) {
    EXPECT_TRUE(has_devtools_path({"127.0.0.1:9222/devtools/page/A1"}));
    EXPECT_TRUE(has_devtools_path({"localhost:9222/devtools/browser/B"}));
    EXPECT_FALSE(has_devtools_path({"127.0.0.1:9229/0f2c-4e"}));         // node
    EXPECT_FALSE(has_devtools_path({"127.0.0.1:9229/ws/0f2c-4e"}));      // deno
    // Without a host in front, "devtools" stands where the host would be, so the path is only
    // /page/A1.
    EXPECT_FALSE(has_devtools_path({"devtools/page/A1"}));
    // The devtools segment has to come first in the path.
    EXPECT_FALSE(has_devtools_path({"127.0.0.1:9222/x/devtools/page"}));
}

TEST(HostKind, PageTypes) {
    for (const auto* type : {"page", "iframe", "webview", "background_page"}) EXPECT_TRUE(is_page_type(type)) << type;
    // Types are compared exactly, so "Page" is not "page".
    for (const auto* type : {"node", "deno", "service_worker", "worker", "shared_worker", "browser", "other", "", "Page"}) {
        EXPECT_FALSE(is_page_type(type)) << type;
    }
}

}  // namespace
}  // namespace vorpel::discovery
