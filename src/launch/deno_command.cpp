/*
 * Recognises a deno command by its first two elements and builds a copy with the inspector flag,
 * leaving the caller's command unchanged.
 */
#include "launch/deno_command.hpp"

#include <string_view>

namespace vorpel::launch {

bool is_deno_command(const std::vector<std::string>& command) {
    if (command.size() < 2 || (command[1] != "run" && command[1] != "test")) return false;
    const std::string_view program = command[0];
    // Either slash ends the folder part on every system: C:\tools\deno.exe gives deno.exe.
    const auto separator = program.find_last_of("/\\");
    const std::string_view name = separator == std::string_view::npos ? program : program.substr(separator + 1);
    return name == "deno" || name == "deno.exe";
}

std::optional<std::vector<std::string>> deno_command_with_inspector(const std::vector<std::string>& command,
                                                                    std::uint16_t port) {
    if (!is_deno_command(command)) return std::nullopt;
    std::vector<std::string> changed = command;
    // is_deno_command has made sure of two elements, so begin() + 2 exists, if only as the end.
    changed.insert(changed.begin() + 2, "--inspect-wait=127.0.0.1:" + std::to_string(port));
    return changed;
}

}  // namespace vorpel::launch
