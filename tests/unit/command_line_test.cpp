/*
 * Checks how read_command_line turns an argument list into options, an inspector address and,
 * after "--", a command to launch, and what USAGE_TEXT and HELP_TEXT say. Most cases are table
 * rows that pair arguments with the expected fields; a loop parses each row afresh and compares
 * field by field. The lists carry no program name, so the first entry already counts. No row
 * expects a failure: an argument the parser does not know is skipped when it starts with "--", and
 * otherwise the first one becomes the address, whatever its form.
 */
#include "main/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel::main {
namespace {

// Rows are filled by position and lean on the defaults from `selector` on, so a member added in
// the middle would silently shift the values of the longer rows. New members belong at the end,
// with a default.
struct CommandLineCase {
    std::vector<std::string> arguments;
    bool print_url;
    std::optional<std::string> address;
    std::optional<std::string> selector = std::nullopt;
    bool list = false;
    bool help = false;
    bool version = false;
};

TEST(CommandLine, SelectsFlagAndAddress) {
    const std::vector<CommandLineCase> cases = {
        {{}, false, std::nullopt},
        {{"--print-url"}, true, std::nullopt},
        {{"--help"}, false, std::nullopt, std::nullopt, false, true},
        {{"--print-url", "127.0.0.1:9229"}, true, "127.0.0.1:9229"},
        {{"127.0.0.1:9229", "--print-url"}, true, "127.0.0.1:9229"},
        {{"--print-url", "--print-url", "a:1"}, true, "a:1"},
        {{"--verbose", "127.0.0.1:9229"}, false, "127.0.0.1:9229"},
        {{"h:1", "--"}, false, "h:1"},  // launch mode with no command: the caller's usage error
        {{"-h"}, false, "-h"},
        {{"x"}, false, "x"},
        {{"127.0.0.1:9229", "127.0.0.1:9230"}, false, "127.0.0.1:9229"},
        {{"", "127.0.0.1:9229"}, false, ""},
        {{"--print-url=1", "127.0.0.1:9229"}, false, "127.0.0.1:9229"},
        {{"--Print-URL", "h:1"}, false, "h:1"},
        {{"h:1", "--print-url", "h:2"}, true, "h:1"},
        {{"--target=page two", "h:1"}, false, "h:1", "page two"},
        {{"h:1", "--target=a", "--print-url", "--target=b"}, true, "h:1", "b"},  // the last one counts
        {{"--target=", "h:1"}, false, "h:1", ""},
        // A space for the '=': the next argument is the value, whatever it is.
        {{"--target", "app.js", "127.0.0.1:9229"}, false, "127.0.0.1:9229", "app.js"},
        {{"--target", "h:1"}, false, std::nullopt, "h:1"},
        {{"h:1", "--target", "--print-url"}, false, "h:1", "--print-url"},
        {{"--target=a", "--target", "b", "h:1"}, false, "h:1", "b"},
        {{"h:1", "--target"}, false, "h:1"},  // nothing after it: ignored like any other "--" argument
        {{"--Target=x", "h:1"}, false, "h:1"},
        {{"--target=x"}, false, std::nullopt, "x"},
        {{"h:1", "--list"}, false, "h:1", std::nullopt, true},
        {{"--list=1", "h:1"}, false, "h:1"},
        {{"h:1", "--print-url", "--help"}, true, "h:1", std::nullopt, false, true},
        {{"--helpme", "-h"}, false, "-h"},
        {{"--version"}, false, std::nullopt, std::nullopt, false, false, true},
        {{"h:1", "--version", "--list"}, false, "h:1", std::nullopt, true, false, true},
        {{"--version=1", "--Version", "-v"}, false, "-v"},
    };
    for (const auto& c : cases) {
        // Rows have no name, so the printed arguments tell which one failed.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto command_line = read_command_line(c.arguments);
        EXPECT_EQ(command_line.print_url, c.print_url);
        EXPECT_EQ(command_line.inspector_address, c.address);
        // The comparison is between optionals: "--target=" must give an empty selector, which
        // differs from the nullopt of a run without the option.
        EXPECT_EQ(command_line.target_selector, c.selector);
        EXPECT_EQ(command_line.list, c.list);
        EXPECT_EQ(command_line.help, c.help);
        EXPECT_EQ(command_line.version, c.version);
    }
}

TEST(CommandLine, NoFollowAnywhere) {
    // Following is on by default, and only the exact "--no-follow" turns it off, wherever it
    // stands, even behind a second plain argument.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"h:1"}, true},
        {{"--no-follow", "h:1"}, false},
        {{"h:1", "--no-follow"}, false},
        {{"h:1", "x", "--no-follow", "--print-url"}, false},
        {{"--no-follow=1", "h:1"}, true},
        {{"--No-Follow", "h:1"}, true},
    };
    for (const auto& [arguments, follow] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto command_line = read_command_line(arguments);
        EXPECT_EQ(command_line.follow, follow);
        // The address is "h:1" in every row, so neither the flag nor its misspelt forms may be
        // taken for it.
        EXPECT_EQ(command_line.inspector_address, "h:1");
    }
}

// Everything after the first "--" is the command, as it is; what stands
// before it is read as in attach mode.
TEST(CommandLine, LaunchCommandAfterDoubleHyphen) {
    struct LaunchCase {
        std::vector<std::string> arguments;
        bool launch;
        std::vector<std::string> command;
        std::optional<std::string> address = std::nullopt;
        bool print_url = false;
    };
    // An option's value is consumed before "--" gets its meaning. In {"--target", "--", "node"}
    // the "--" goes to --target, so nothing is launched and "node" becomes the address.
    const std::vector<LaunchCase> cases = {
        {{"h:1"}, false, {}, "h:1"},
        {{"--", "node", "app.js"}, true, {"node", "app.js"}},
        {{"--"}, true, {}},
        {{"--print-url", "--"}, true, {}, std::nullopt, true},
        // Options and "--" after the first "--" belong to the command.
        {{"--", "node", "--print-url", "--", "x y", "--help"}, true, {"node", "--print-url", "--", "x y", "--help"}},
        {{"--", "--inspect", "a"}, true, {"--inspect", "a"}},
        {{"--", ""}, true, {""}},
        {{"--print-url", "--", "npm", "test"}, true, {"npm", "test"}, std::nullopt, true},
        {{"h:1", "--", "node"}, true, {"node"}, "h:1"},
        {{"--no-follow", "--", "node", "a \"quoted\" arg"}, true, {"node", "a \"quoted\" arg"}},
        // "--" as an option's value is that value, as getopt reads it.
        {{"--target", "--", "node"}, false, {}, "node"},
        {{"---", "node"}, false, {}, "node"},
        {{"--=", "node"}, false, {}, "node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto command_line = read_command_line(c.arguments);
        // `launch` is compared apart from the command because a lone "--" gives launch mode with
        // an empty command, which an empty list by itself would not show.
        EXPECT_EQ(command_line.launch, c.launch);
        EXPECT_EQ(command_line.launch_command, c.command);
        EXPECT_EQ(command_line.inspector_address, c.address);
        EXPECT_EQ(command_line.print_url, c.print_url);
    }
    // The loop does not compare `help`, so this line shows that a "--help" meant for the launched
    // program leaves ours unset.
    EXPECT_FALSE(read_command_line(std::vector<std::string>{"--", "node", "--help"}).help);
}

// The line a run without an address ends with, after "Error: ".
TEST(CommandLine, UsageText) {
    EXPECT_EQ(USAGE_TEXT, "usage: vorpel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>");
}

TEST(CommandLine, HelpNamesEveryOption) {
    EXPECT_TRUE(HELP_TEXT.ends_with("\n"));
    for (std::string_view option : {"--print-url", "--target=SELECTOR", "--list", "--no-follow", "--help", "--version",
                                    "VORPEL_INSPECTOR_FRONTEND", "vorpel_inspector -- <command> [arguments...]",
                                    "NODE_OPTIONS"}) {
        // The option goes into the failure message, since the loop sets no trace.
        EXPECT_NE(HELP_TEXT.find(option), std::string_view::npos) << option;
    }
}

}  // namespace
}  // namespace vorpel::main
