#include "main/run.hpp"

#include <optional>

#include "base/internal_failure.hpp"
#include "discovery/frontend_address.hpp"
#include "discovery/ws_target.hpp"
#include "main/command_line.hpp"
#include "main/console_lines.hpp"
#include "main/target_follower.hpp"
#include "platform/console.hpp"
#include "window/inspector_window.hpp"

namespace vorpel {
namespace {

// The first `count` console lines for a target.
void print_console_lines(std::string_view ws_target, std::string_view frontend_address, std::size_t count) {
    const auto lines = console_lines(ws_target, frontend_address);
    for (std::size_t i = 0; i < count; ++i) {
        auto written = platform::write_console(platform::ConsoleStream::standard_output, lines[i]);
        if (!written) internal_failure("failed to write to standard output: " + written.error());
    }
}

}  // namespace

Result<void> run(std::span<const std::string> arguments) {
    const CommandLine command_line = read_command_line(arguments);
    if (!command_line.inspector_address) return fail(std::string(USAGE_TEXT));

    auto ws_target = discover_ws_target(*command_line.inspector_address);
    if (!ws_target) return std::unexpected(std::move(ws_target.error()));
    const std::string frontend_address = compose_frontend_address(*ws_target);

    print_console_lines(*ws_target, frontend_address, 3);
    if (command_line.print_url) return {};
    if (!command_line.follow) return open_inspector_window(frontend_address);

    // A restarted debuggee gets a new target: show it in the same window, announced as at start.
    std::optional<TargetFollower> follower;
    const std::string& address = *command_line.inspector_address;
    return open_inspector_window(frontend_address, [&](OpenWindow& window) {
        TargetWatch watch(address, *ws_target, &select_ws_target, platform::monotonic_now());
        follower.emplace(window.loop(), std::move(watch), [&window](const std::string& new_target) {
            const std::string new_address = compose_frontend_address(new_target);
            print_console_lines(new_target, new_address, 2);
            window.load(new_address);
        });
    });
}

}  // namespace vorpel
