#include "main/command_line.hpp"

namespace vorpel {

CommandLine read_command_line(std::span<const std::string> arguments) {
    CommandLine command_line;
    for (const auto& argument : arguments) {
        if (argument == "--print-url") command_line.print_url = true;
        if (argument == "--no-follow") command_line.follow = false;
        if (!command_line.inspector_address && !argument.starts_with("--")) command_line.inspector_address = argument;
    }
    return command_line;
}

}  // namespace vorpel
