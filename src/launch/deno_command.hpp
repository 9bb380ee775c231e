#pragma once
// deno has an inspector flag of its own that waits for a debugger; node's
// preload does not reach it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorpel::launch {

// For `deno run …` and `deno test …` (the program named deno or deno.exe, in
// any folder), the command with `--inspect-wait=127.0.0.1:{port}` after the
// subcommand; nothing for any other command.
std::optional<std::vector<std::string>> deno_command_with_inspector(const std::vector<std::string>& command,
                                                                    std::uint16_t port);

// Whether `command` is one that deno_command_with_inspector changes.
bool is_deno_command(const std::vector<std::string>& command);

}  // namespace vorpel::launch
