#include "platform/command_line_split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf16.hpp"

namespace vorpel::platform {
namespace {

// Lines and arguments written in UTF-8 for legibility.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> arguments;
    for (const auto& argument : split_command_line(text::utf8_to_utf16(line))) {
        arguments.push_back(*text::utf16_to_utf8(argument));
    }
    return arguments;
}

using Arguments = std::vector<std::string>;

TEST(CommandLineSplit, ArgumentsAfterTheProgramName) {
    struct Case {
        std::string line;
        Arguments arguments;  // program name included
    };
    const std::vector<Case> cases = {
        {"", {""}},
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog  \t a\t\tb  ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"\" \"\"", {"prog", "", ""}},
        {"prog \"unterminated arg", {"prog", "unterminated arg"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},        // "" inside quotes: a literal quote, quoting goes on
        {"prog \"a\"\"b c\"", {"prog", "a\"b c"}},
        {"prog a\"\"b", {"prog", "ab"}},              // outside quotes "" opens and closes
        {"prog \"\"\"a\"", {"prog", "\"a"}},
        {"prog a\\b", {"prog", "a\\b"}},              // backslashes before anything but a quote are literal
        {"prog a\\\\b", {"prog", "a\\\\b"}},
        {"prog a\\", {"prog", "a\\"}},
        {"prog \\\"a", {"prog", "\"a"}},              // 2n+1 backslashes + quote: n backslashes, literal quote
        {"prog \\\\\\\"a", {"prog", "\\\"a"}},
        {"prog \\\\\"a b\"", {"prog", "\\a b"}},      // 2n backslashes + quote: n backslashes, quote toggles
        {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},
        {"prog \"a\\\" b\"", {"prog", "a\" b"}},
        {"prog \"C:\\Program Files\\\\\"", {"prog", "C:\\Program Files\\"}},
        {"prog ünï 日本 😀", {"prog", "ünï", "日本", "😀"}},
        {"prog \"ä ö\"", {"prog", "ä ö"}},
        {"prog a\nb", {"prog", "a\nb"}},              // only space and tab separate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line), c.arguments);
    }
}

TEST(CommandLineSplit, TheProgramNameKnowsNoEscapes) {
    struct Case {
        std::string line;
        Arguments arguments;
    };
    const std::vector<Case> cases = {
        {"\"C:\\Program Files\\v.exe\" a", {"C:\\Program Files\\v.exe", "a"}},
        {"C:\\dir\\ a", {"C:\\dir\\", "a"}},
        {"\"C:\\dir\\\" a", {"C:\\dir\\", "a"}},      // the backslash does not escape the closing quote
        {"\"a b\"c d", {"a bc", "d"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"a \"\"b c\" d", {"a b c", "d"}},
        {"\"unterminated name a b", {"unterminated name a b"}},
        {" a b", {"", "a", "b"}},                      // a leading blank ends an empty name
        {"\ta", {"", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split(c.line), c.arguments);
    }
}

TEST(CommandLineSplit, SurrogatePairsPassThroughWhole) {
    const std::u16string line = u"p \"\xD83D\xDE00 x\" \xD800";
    const auto arguments = split_command_line(line);
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[1], u"\xD83D\xDE00 x");
    EXPECT_EQ(arguments[2], std::u16string(1, char16_t(0xD800)));  // kept for the caller to refuse
}

}  // namespace
}  // namespace vorpel::platform
