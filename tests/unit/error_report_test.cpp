/*
 * Checks the exact text that format_error_report makes from a chain of error messages, and the
 * order in which context() builds such a chain. The layout cases list messages outermost first,
 * chain_of turns each list into a base::Error, and the whole report is compared with the expected
 * string. Number alignment and chain order have tests of their own.
 */
#include "main/error_report.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel::main {
namespace {

// Builds an error value whose chain is `messages`, outermost first.
base::Error chain_of(const std::vector<std::string>& messages) {
    // The last message is the root cause and the start of the chain, so the list must not be
    // empty: back() would be undefined.
    base::Error error = base::Error::from_message(messages.back());
    // Wraps from the inside out: {"outer", "a", "b"} starts as b, then gains a, then outer. With
    // one message, rbegin() + 1 equals rend() and nothing is wrapped.
    for (auto it = messages.rbegin() + 1; it != messages.rend(); ++it) error = std::move(error).context(*it);
    return error;
}

struct ReportCase {
    const char* name;
    std::vector<std::string> chain;
    std::string report;
};

TEST(ErrorReport, Layouts) {
    const std::vector<ReportCase> cases = {
        {"single message", {"usage: x"}, "Error: usage: x\n"},
        {"multi-line outermost message is not indented", {"a\nb"}, "Error: a\nb\n"},
        {"plain form for one cause",
         {"failed to read inspector targets from http://127.0.0.1:9229/json",
          "inspector returned non-200: HTTP/1.1 404 Not Found"},
         "Error: failed to read inspector targets from http://127.0.0.1:9229/json\n\nCaused by:\n"
         "    inspector returned non-200: HTTP/1.1 404 Not Found\n"},
        {"numbered form for two causes",
         {"outer", "connect to inspector at 127.0.0.1:9229", "Connection refused (os error 111)"},
         "Error: outer\n\nCaused by:\n    0: connect to inspector at 127.0.0.1:9229\n"
         "    1: Connection refused (os error 111)\n"},
        {"plain form indents every further line by 4", {"outer", "body: [\n  {}\n]"},
         "Error: outer\n\nCaused by:\n    body: [\n      {}\n    ]\n"},
        {"a cause ending in a line feed leaves a line of indentation", {"outer", "body\n"},
         "Error: outer\n\nCaused by:\n    body\n    \n"},
        {"numbered form indents further lines by 7", {"outer", "a\nb", "c\n"},
         "Error: outer\n\nCaused by:\n    0: a\n       b\n    1: c\n       \n"},
        {"carriage returns stay", {"outer", "a\r\nb"}, "Error: outer\n\nCaused by:\n    a\r\n    b\n"},
        // What an endpoint sent is quoted in messages: nothing in it drives the terminal.
        {"escape sequences and lone carriage returns are written out",
         {"no webSocketDebuggerUrl in inspector /json: [{\"title\": \"\x1b]0;owned\x07\x1b[2J\"}]\rError: fake",
          "x\x1b[31m\u0085\u2028y\x7f"},
         "Error: no webSocketDebuggerUrl in inspector /json: [{\"title\": \"\\x1B]0;owned\\x07\\x1B[2J\"}]\\rError: fake"
         "\n\nCaused by:\n    x\\x1B[31m\\u0085\\u2028y\\x7F\n"},
        {"tabs and backslashes stay as they are", {"a\tb\\c"}, "Error: a\tb\\c\n"},
    };
    for (const auto& c : cases) {
        // A mismatch doesn't stop the loop, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_error_report(chain_of(c.chain)), c.report);
    }
}

TEST(ErrorReport, NumbersAreRightAlignedInFiveColumns) {
    std::vector<std::string> chain = {"outer"};
    // Thirteen causes are numbered 0 to 12, enough to reach two digits.
    for (int i = 0; i < 13; ++i) chain.push_back("cause " + std::to_string(i));
    const std::string report = format_error_report(chain_of(chain));
    EXPECT_NE(report.find("\n    0: cause 0\n"), std::string::npos);
    EXPECT_NE(report.find("\n    9: cause 9\n"), std::string::npos);
    // Two digits take one space less than one digit, so the colons stay in the same column.
    EXPECT_NE(report.find("\n   12: cause 12\n"), std::string::npos);
}

TEST(ErrorValue, ContextWrapsOutermostFirst) {
    // Each call puts its message in front of the earlier ones, so the last one added comes first.
    base::Error error = base::Error::from_message("root").context("middle").context("top");
    EXPECT_EQ(error.chain(), (std::vector<std::string>{"top", "middle", "root"}));
}

}  // namespace
}  // namespace vorpel::main
