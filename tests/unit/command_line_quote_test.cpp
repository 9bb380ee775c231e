// A command line joined for CreateProcessW splits back, as the C runtime and
// CommandLineToArgvW split it, into the arguments it was made from.
#include "platform/command_line_quote.hpp"

#include <gtest/gtest.h>

#include "platform/command_line_split.hpp"

namespace vorpel::platform {
namespace {

TEST(CommandLineQuote, ExactLinesForTheCasesThatMatter) {
    const struct {
        std::vector<std::u16string> arguments;
        std::u16string line;
    } cases[] = {
        {{u"node", u"app.js"}, u"node app.js"},
        {{u"C:\\Program Files\\nodejs\\node.exe", u"a b"}, u"\"C:\\Program Files\\nodejs\\node.exe\" \"a b\""},
        {{u"node", u""}, u"node \"\""},
        {{u"node", u"say \"hi\""}, u"node \"say \\\"hi\\\"\""},
        {{u"node", u"C:\\dir\\"}, u"node C:\\dir\\"},               // no quotes needed: backslashes as they are
        {{u"node", u"C:\\my dir\\"}, u"node \"C:\\my dir\\\\\""},    // doubled before the closing quote
        {{u"node", u"a\\\"b"}, u"node \"a\\\\\\\"b\""},
        {{u"node", u"tab\there"}, u"node \"tab\there\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_command_line(c.arguments), c.line);
    }
}

TEST(CommandLineQuote, SplitsBackIntoTheSameArguments) {
    const std::vector<std::vector<std::u16string>> cases = {
        {u"node", u"app.js", u"a b", u"", u"\"", u"\\", u"\\\\", u"\\\"", u"a\\\\\"b c", u"end\\"},
        {u"C:\\Program Files\\node.exe", u"--require", u"C:\\Users\\me\\AppData\\Local\\v x\\preload.js"},
        {u"deno", u"run", u"--inspect-wait=127.0.0.1:9229", u"main.ts", u"\u00e9\u4e2d", u"x\ty\nz"},
        {u"prog", u"\"\"", u"\"a\"", u" ", u"\\ \\"},
    };
    for (const auto& arguments : cases) {
        EXPECT_EQ(split_command_line(quote_command_line(arguments)), arguments);
    }
}

}  // namespace
}  // namespace vorpel::platform
