/*
 * Checks how the body of an inspector's /json reply becomes a WebSocket target, an error message
 * or printable listing lines. Everything works on strings in memory, with no socket involved. The
 * selection tests feed bodies and selectors to select_ws_target, while the listing tests parse a
 * body with read_target_list and format its elements one by one. Both groups share one
 * browser-like list, whose entries overlap on purpose so that the order of matching shows.
 */
#include "discovery/targets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "discovery/target_lines.hpp"
#include "discovery/ws_target.hpp"

namespace vorpel::discovery {
namespace {

// Two pages and a worker, as a browser lists them.
const std::string BROWSER_TARGETS = R"([
  {"id": "A1", "type": "page", "title": "First page", "url": "http://one.test/",
   "webSocketDebuggerUrl": "ws://127.0.0.1:9222/devtools/page/A1"},
  {"id": "W9", "type": "service_worker", "title": "Worker", "url": "http://two.test/sw.js"},
  {"id": "B2", "type": "page", "title": "Second page", "url": "http://two.test/A1",
   "webSocketDebuggerUrl": "wss://example.test/devtools/page/B2"}
])";

// The cases pin down the order of matching: an exact id first, then text contained in a title or
// url, with upper and lower case kept apart, so "Second" finds B2 and "second" finds nothing. An
// entry with a ws address is preferred: "two.test" occurs in the urls of both W9 and B2, and B2 is
// chosen although W9 comes first.
TEST(SelectWsTarget, WithAndWithoutSelector) {
    struct Case {
        std::string body;
        std::optional<std::string_view> selector;
        // The address without its scheme on success, otherwise the outermost error message.
        // Success where an error was expected, or the reverse, still fails, because the strings
        // differ.
        std::string target_or_error;
        bool secure = false;
    };
    const std::vector<Case> cases = {
        {BROWSER_TARGETS, std::nullopt, "127.0.0.1:9222/devtools/page/A1"},
        {BROWSER_TARGETS, "A1", "127.0.0.1:9222/devtools/page/A1"},  // the id wins over B2's url
        {BROWSER_TARGETS, "B2", "example.test/devtools/page/B2", true},
        {BROWSER_TARGETS, "Second", "example.test/devtools/page/B2", true},
        {BROWSER_TARGETS, "two.test", "example.test/devtools/page/B2", true},  // the worker has no ws address
        {BROWSER_TARGETS, "page", "127.0.0.1:9222/devtools/page/A1"},  // the first whose title contains it
        // Only a target without a ws address matches (Chromium, while a client is attached to it).
        {BROWSER_TARGETS, "W9", "target W9 is listed without a webSocketDebuggerUrl: is another debugger attached?"},
        {BROWSER_TARGETS, "Worker", "target W9 is listed without a webSocketDebuggerUrl: is another debugger attached?"},
        {R"([{"title":"no id"}])", "no", "target no is listed without a webSocketDebuggerUrl: is another debugger attached?"},
        {BROWSER_TARGETS, "second", "no inspector target matches \"second\"; the endpoint lists:\n  A1  page  First page\n"
                                    "  W9  service_worker  Worker\n  B2  page  Second page"},
        {"[]", "x", "no inspector target matches \"x\"; the endpoint lists no targets"},
        {"{}", "x\n", "no inspector target matches \"x\\n\"; the endpoint lists no targets"},
        {R"([{"id":"a\tb","title":"t\nu","webSocketDebuggerUrl":7}])", "zz",
         "no inspector target matches \"zz\"; the endpoint lists:\n  a\\tb    t\\nu"},
        {R"([{"id":"a\tb","title":"t\nu","webSocketDebuggerUrl":7}])", "a\tb",
         "target a\\tb is listed without a webSocketDebuggerUrl: is another debugger attached?"},
        // Without a selector, only element 0 counts.
        {"[{\"id\":1},{\"webSocketDebuggerUrl\":\"ws://h/x\"}]", std::nullopt,
         "no webSocketDebuggerUrl in inspector /json: [{\"id\":1},{\"webSocketDebuggerUrl\":\"ws://h/x\"}]"},
        {"[{\"webSocketDebuggerUrl\":\"wss://host/x\"}]", std::nullopt, "host/x", true},
        {"[{\"webSocketDebuggerUrl\":\"ws://wss://x\"}]", std::nullopt, "wss://x"},
        {"[{\"webSocketDebuggerUrl\":\"WSS://h/x\"}]", std::nullopt, "WSS://h/x"},
        {"[] x", "x", "inspector /json was not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body + " / " + std::string(c.selector.value_or("<none>")));
        const auto selected = select_ws_target(c.body, c.selector);
        if (selected) {
            EXPECT_EQ(selected->target, c.target_or_error);
            EXPECT_EQ(selected->secure, c.secure);
        } else {
            EXPECT_EQ(selected.error().chain().front(), c.target_or_error);
        }
    }
}

// T0 to T22 make 23 targets; T0 to T19 are listed and the remaining 3 are only counted.
TEST(SelectWsTarget, NoMatchListsAtMostTwentyShortenedTargets) {
    std::string body = "[";
    for (int i = 0; i < 23; ++i) {
        body += std::string(i ? "," : "") + R"({"id":"T)" + std::to_string(i) + R"(","type":"page","title":")" +
                std::string(200, 'e') + "\\u00e9" + R"("})";
    }
    body += "]";
    const auto selected = select_ws_target(body, "nothing");
    ASSERT_FALSE(selected);
    const std::string& message = selected.error().chain().front();
    // A line is cut to 100 characters, not counting its indent: "T0  page  " takes 10 and the
    // ellipsis 1, which leaves 89 of the 200 letters. The ellipsis counts as one character
    // although it is three bytes in UTF-8.
    const std::string first = "\n  T0  page  " + std::string(100 - 11, 'e') + "…\n";
    EXPECT_NE(message.find(first), std::string::npos) << message;
    EXPECT_NE(message.find("\n  T19  page  "), std::string::npos);
    EXPECT_EQ(message.find("\n  T20  page  "), std::string::npos);
    EXPECT_TRUE(message.ends_with("…\n  … and 3 more")) << message;
}

// Control characters and the Unicode line breaks U+0085, U+2028 and U+2029 are escaped, while
// other UTF-8 text passes unchanged. A backslash is doubled so that a typed \t can't be mistaken
// for an escaped tab. The case with a NUL passes its length of 13, as the string would otherwise
// end at the NUL, and its literal is split because \x07 would take the following "de" as more hex
// digits.
TEST(TargetListing, EscapesEveryFieldOntoOneLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"tab\tline\ncr\rback\\slash", "tab\\tline\\ncr\\rback\\\\slash"},
        {std::string("nul\0bell\x07" "del\x7f", 13), "nul\\x00bell\\x07del\\x7F"},
        {"\xc2\x85next \xe2\x80\xa8sep \xe2\x80\xa9para", "\\u0085next \\u2028sep \\u2029para"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xe2\x80\xa6", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xe2\x80\xa6"},
        {"\xc2", "\xc2"},  // a cut sequence is left to the reader
    };
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(escape_for_line(text), escaped);
    }
}

// A line has six fields split by tabs: index, id, type, title, url and ws address. Empty fields
// keep their tabs, so the columns stay in place; the worker's line therefore ends in a tab.
TEST(TargetListing, LinesOfABody) {
    const auto targets = read_target_list(BROWSER_TARGETS);
    ASSERT_TRUE(targets);
    ASSERT_EQ(targets->size(), 3u);
    EXPECT_EQ(target_listing_line(0, (*targets)[0]),
              "0\tA1\tpage\tFirst page\thttp://one.test/\t127.0.0.1:9222/devtools/page/A1");
    EXPECT_EQ(target_listing_line(1, (*targets)[1]), "1\tW9\tservice_worker\tWorker\thttp://two.test/sw.js\t");
    EXPECT_EQ(target_listing_line(2, (*targets)[2]),
              "2\tB2\tpage\tSecond page\thttp://two.test/A1\texample.test/devtools/page/B2");
    // A numeric id reads as empty, and the element 5, which is no object, still yields an entry
    // with empty fields, so later elements keep their index.
    const auto odd = read_target_list(R"([{"id":3,"title":"a\tb\nc","url":"u\\v"}, 5])");
    ASSERT_TRUE(odd);
    EXPECT_EQ(target_listing_line(0, (*odd)[0]), "0\t\t\ta\\tb\\nc\tu\\\\v\t");
    EXPECT_EQ(target_listing_line(1, (*odd)[1]), "1\t\t\t\t\t");
    EXPECT_EQ(read_target_list("[]")->size(), 0u);
    // Valid JSON that is not an array is an error here, whereas select_ws_target with a selector
    // reports the same body as listing no targets.
    EXPECT_EQ(read_target_list("{}").error().chain().front(), "no target list in inspector /json: {}");
    // The whole chain is compared here: the general message comes first and the parser's own
    // reason after it.
    EXPECT_EQ(read_target_list("").error().chain(),
              (std::vector<std::string>{"inspector /json was not valid JSON", "EOF while parsing a value at line 1 column 0"}));
}

}  // namespace
}  // namespace vorpel::discovery
