#include "main/run.hpp"

#include "base/internal_failure.hpp"
#include "discovery/frontend_address.hpp"
#include "discovery/ws_target.hpp"
#include "main/command_line.hpp"
#include "main/console_lines.hpp"
#include "platform/console.hpp"
#include "window/inspector_window.hpp"

namespace vorpel {

Result<void> run(std::span<const std::string> arguments) {
    const CommandLine command_line = read_command_line(arguments);
    if (!command_line.inspector_address) return fail(std::string(USAGE_TEXT));

    auto ws_target = discover_ws_target(*command_line.inspector_address);
    if (!ws_target) return std::unexpected(std::move(ws_target.error()));
    const std::string frontend_address = compose_frontend_address(*ws_target);

    for (const auto& line : console_lines(*ws_target, frontend_address)) {
        auto written = platform::write_console(platform::ConsoleStream::standard_output, line);
        if (!written) internal_failure("failed to write to standard output: " + written.error());
    }
    if (command_line.print_url) return {};
    return open_inspector_window(frontend_address);
}

}  // namespace vorpel
