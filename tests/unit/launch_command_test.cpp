// What the launcher changes in the command and its environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launch/deno_command.hpp"
#include "launch/node_options.hpp"

namespace vorpel::launch {
namespace {

// The user's options come first, then one space and the preload; unset and empty options both give
// the preload alone, with no leading space. The path is quoted even without spaces in it, and a
// quote or backslash inside gets a backslash before it: q"uo\te becomes q\"uo\\te.
TEST(NodeOptions, UserOptionsKeptThenPreloadQuotedAsNodeReadsThem) {
    const struct {
        std::optional<std::string> user;
        std::string preload;
        std::string expected;
    } cases[] = {
        {std::nullopt, "/run/user/1000/v/preload.js", R"(--require "/run/user/1000/v/preload.js")"},
        {"", "/tmp/p.js", R"(--require "/tmp/p.js")"},
        {"--max-old-space-size=100", "/tmp/p.js", R"(--max-old-space-size=100 --require "/tmp/p.js")"},
        {R"(--require "/my dir/x.js")", "/tmp/p.js", R"(--require "/my dir/x.js" --require "/tmp/p.js")"},
        {std::nullopt, "/tmp/a b/p.js", R"(--require "/tmp/a b/p.js")"},
        {std::nullopt, R"(/tmp/q"uo\te/p.js)", R"(--require "/tmp/q\"uo\\te/p.js")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preload);
        EXPECT_EQ(node_options_with_preload(c.user, c.preload), c.expected);
    }
}

// The flag goes in right behind the subcommand, ahead of the script and other arguments. The
// program counts by its file name, with either kind of slash and with .exe, so denoland does not
// match. The subcommand must be the second word: with --quiet before run, the result is nullopt.
TEST(DenoCommand, InspectorFlagAfterRunOrTestOnly) {
    using Command = std::vector<std::string>;
    const struct {
        Command command;
        std::optional<Command> expected;
    } cases[] = {
        {{"deno", "run", "main.ts"}, Command{"deno", "run", "--inspect-wait=127.0.0.1:4321", "main.ts"}},
        {{"/opt/deno/bin/deno", "test", "-A"}, Command{"/opt/deno/bin/deno", "test", "--inspect-wait=127.0.0.1:4321", "-A"}},
        {{"C:\\deno\\deno.exe", "run", "a.ts"}, Command{"C:\\deno\\deno.exe", "run", "--inspect-wait=127.0.0.1:4321", "a.ts"}},
        {{"deno", "run"}, Command{"deno", "run", "--inspect-wait=127.0.0.1:4321"}},
        {{"deno", "fmt"}, std::nullopt},
        {{"deno"}, std::nullopt},
        {{"node", "run", "x"}, std::nullopt},
        {{"denoland", "run", "x"}, std::nullopt},
        {{"deno", "--quiet", "run", "x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.command));
        EXPECT_EQ(deno_command_with_inspector(c.command, 4321), c.expected);
        // Both functions must agree: a command counts as Deno's here exactly when the flag can be
        // put into it, so plain "deno fmt" does not.
        EXPECT_EQ(is_deno_command(c.command), c.expected.has_value());
    }
}

}  // namespace
}  // namespace vorpel::launch
