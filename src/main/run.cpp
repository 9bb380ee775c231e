#include "main/run.hpp"

#include <optional>

#include "base/internal_failure.hpp"
#include "discovery/discover.hpp"
#include "discovery/frontend_address.hpp"
#include "discovery/target_lines.hpp"
#include "discovery/targets.hpp"
#include "main/command_line.hpp"
#include "main/console_lines.hpp"
#include "main/frontend_pattern.hpp"
#include "main/target_follower.hpp"
#include "main/version.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/user_folders.hpp"
#include "window/inspector_window.hpp"

namespace vorpel::main {
namespace {

void write_standard_output(std::string_view text) {
    auto written = platform::write_console(platform::ConsoleStream::standard_output, text);
    if (!written) base::internal_failure("failed to write to standard output: " + written.error());
}

base::Result<void> list_targets(std::string_view address) {
    auto targets = discovery::discover_targets(address);
    if (!targets) return std::unexpected(std::move(targets.error()));
    for (std::size_t i = 0; i < targets->size(); ++i) {
        write_standard_output(discovery::target_listing_line(i, (*targets)[i]) + "\n");
    }
    return {};
}

// The window's settings come from the environment, like the frontend address.
window::InspectorWindowSettings window_settings() {
    window::InspectorWindowSettings settings;
    if (const auto config = platform::user_config_folder(); !config.empty()) settings.state_folder = config / "vorpel_inspector";
    if (auto log = platform::environment_variable("VORPEL_INSPECTOR_PAGE_ERRORS"); log && !log->empty()) {
        settings.page_error_log = std::filesystem::path(std::u8string(log->begin(), log->end()));
    }
    return settings;
}

}  // namespace

base::Result<void> run(std::span<const std::string> arguments) {
    const CommandLine command_line = read_command_line(arguments);
    const std::optional<std::string> frontend_pattern = frontend_pattern_from_environment();
    if (command_line.help) {
        write_standard_output(HELP_TEXT);
        return {};
    }
    if (command_line.version) {
        write_standard_output("vorpel_inspector " + std::string(PROGRAM_VERSION) + "\n");
        return {};
    }
    if (!command_line.inspector_address) return base::fail(std::string(USAGE_TEXT));
    if (command_line.list) return list_targets(*command_line.inspector_address);

    auto discovered = discovery::discover_ws_target(*command_line.inspector_address, command_line.target_selector);
    if (!discovered) return std::unexpected(std::move(discovered.error()));
    const discovery::WsTarget& ws_target = discovered->ws_target;
    const std::string frontend_address = discovery::compose_frontend_address(ws_target, frontend_pattern);

    for (const auto& line : console_lines(ws_target.target, frontend_address)) write_standard_output(line);
    if (command_line.print_url) return {};
    if (!command_line.follow) return window::open_inspector_window(frontend_address, window_settings());

    // A restarted debuggee gets a new target: show it in the same window, announced as at start.
    std::optional<TargetFollower> follower;
    const std::string& address = *command_line.inspector_address;
    const std::optional<std::string>& selector = command_line.target_selector;
    return window::open_inspector_window(frontend_address, window_settings(), [&](window::InspectorWindow& window) {
        discovery::TargetSelection select = [&selector](std::string_view body) {
            return discovery::select_ws_target(body, selector);
        };
        discovery::TargetWatch watch(address, std::move(discovered->endpoints), ws_target, std::move(select),
                                     platform::monotonic_now());
        const auto on_new_target = [&window, &frontend_pattern](const discovery::WsTarget& new_target) {
            const std::string new_address = discovery::compose_frontend_address(new_target, frontend_pattern);
            // A reader that has gone (a pipe into `head -3`) must not take the window with it:
            // these lines are best effort, the new target is loaded all the same.
            const auto lines = console_lines(new_target.target, new_address);
            for (const auto& line : {lines[0], lines[1]}) {
                (void)platform::write_console(platform::ConsoleStream::standard_output, line);
            }
            window.load(new_address);
        };
        follower.emplace(window.loop(), std::move(watch), on_new_target);
    });
}

}  // namespace vorpel::main
