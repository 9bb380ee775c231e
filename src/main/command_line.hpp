#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpel::main {

inline constexpr std::string_view USAGE_TEXT =
    "usage: vorpel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>";

// What --help prints: the usage line, the options and the environment.
extern const std::string_view HELP_TEXT;

struct CommandLine {
    bool print_url = false;
    // Cleared by "--no-follow": the window then keeps the first target for good.
    bool follow = true;
    bool list = false;  // --list: print the endpoint's targets instead
    bool help = false;  // --help: print HELP_TEXT and nothing else
    bool version = false;  // --version: print the program's name and version and nothing else
    // The value of the last --target=SELECTOR (or --target SELECTOR); nothing without one.
    std::optional<std::string> target_selector;
    // The first argument not beginning with "--"; nothing when there is none.
    std::optional<std::string> inspector_address;
    // Launch mode: set when an argument is exactly "--"; everything after it is
    // the command to launch (empty when nothing follows: a usage error).
    bool launch = false;
    std::vector<std::string> launch_command;
};

// `arguments` excludes the program name. Options may stand anywhere before a
// "--"; other arguments beginning with "--" are ignored, and so is everything
// after the address, up to a "--". Everything after the first "--" is the
// command to launch, taken as it is.
CommandLine read_command_line(std::span<const std::string> arguments);

}  // namespace vorpel::main
