#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorpel {

inline constexpr std::string_view USAGE_TEXT =
    "usage: vorpel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>";

struct CommandLine {
    bool print_url = false;
    // Cleared by "--no-follow": the window then keeps the first target for good.
    bool follow = true;
    // The first argument not beginning with "--"; nothing when there is none.
    std::optional<std::string> inspector_address;
};

// `arguments` excludes the program name. Arguments beginning with "--" other
// than "--print-url" and "--no-follow" are ignored, and so is everything after
// the address.
CommandLine read_command_line(std::span<const std::string> arguments);

}  // namespace vorpel
