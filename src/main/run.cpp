#include "main/run.hpp"

#include <optional>

#include "base/internal_failure.hpp"
#include "discovery/discover.hpp"
#include "discovery/frontend_address.hpp"
#include "discovery/host_kind.hpp"
#include "discovery/socket_address.hpp"
#include "discovery/target_lines.hpp"
#include "discovery/targets.hpp"
#include "main/command_line.hpp"
#include "main/console_lines.hpp"
#include "main/error_report.hpp"
#include "main/frontend_pattern.hpp"
#include "main/launch_session.hpp"
#include "main/relay_driver.hpp"
#include "main/target_follower.hpp"
#include "main/target_switch.hpp"
#include "main/version.hpp"
#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/moment_log.hpp"
#include "platform/user_folders.hpp"
#include "relay/relay.hpp"
#include "window/inspector_window.hpp"
#include "window/webview_host.hpp"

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
    settings.end_with_error = &end_with_error_report;
    if (const auto config = platform::user_config_folder(); !config.empty()) settings.state_folder = config / "vorpel_inspector";
    if (auto log = platform::environment_variable("VORPEL_INSPECTOR_PAGE_ERRORS"); log && !log->empty()) {
        settings.page_error_log = std::filesystem::path(std::u8string(log->begin(), log->end()));
    }
    return settings;
}

// A relay for a host that would refuse our frontend's origin: the embedded
// frontend only (a frontend of the user's own has its own origin to allow), and
// plain WebSocket targets only (the relay does not speak TLS).
base::Result<std::optional<relay::Relay>> open_relay_if_needed(std::string_view inspector_address,
                                                               const discovery::DiscoveredTarget& discovered,
                                                               const discovery::HostKind& host,
                                                               const std::optional<std::string>& frontend_pattern) {
    const discovery::WsTarget& ws_target = discovered.ws_target;
    if (!host.chromium || frontend_pattern || ws_target.secure) return std::optional<relay::Relay>();
    relay::RelayTarget target = relay_target_of(ws_target);
    if (target.authority == inspector_address) {
        // A target at the inspector's own address (Chromium's are) needs no second resolution.
        target.endpoints = discovered.endpoints;
    } else {
        auto endpoints = discovery::resolve_socket_addresses(target.authority);
        if (!endpoints) return std::unexpected(std::move(endpoints.error()));
        target.endpoints = std::move(*endpoints);
    }
    // Only the origin this platform's webview gives the frontend: the other spelling,
    // http://devtools.localhost, is one a web server on this machine could serve a page from.
    std::vector<std::string> origins{std::string(window::frontend_page_origin())};
    auto opened = relay::Relay::open(std::move(origins), std::move(target));
    if (!opened) return std::unexpected(std::move(opened.error()));
    return std::optional<relay::Relay>(std::move(*opened));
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
    if (command_line.launch) {
        if (command_line.launch_command.empty()) return base::fail(std::string(USAGE_TEXT));
        return run_launch_session(command_line.launch_command, window_settings());
    }
    if (!command_line.inspector_address) return base::fail(std::string(USAGE_TEXT));
    if (command_line.list) return list_targets(*command_line.inspector_address);

    auto discovered = discovery::discover_ws_target(*command_line.inspector_address, command_line.target_selector);
    if (!discovered) return std::unexpected(std::move(discovered.error()));
    platform::log_moment("target found");
    const discovery::WsTarget& ws_target = discovered->ws_target;
    const discovery::HostKind host = discovery::discover_host_kind(*command_line.inspector_address, *discovered);
    const auto entry = host.page ? discovery::FrontendEntry::full : discovery::FrontendEntry::javascript_only;
    // Only a window needs the relay; --print-url shows where the target itself is.
    std::optional<relay::Relay> relay;
    if (!command_line.print_url) {
        auto opened = open_relay_if_needed(*command_line.inspector_address, *discovered, host, frontend_pattern);
        if (!opened) return std::unexpected(std::move(opened.error()).context("failed to start the WebSocket relay"));
        relay = std::move(*opened);
    }
    // The frontend connects to the relay when there is one; the printed "ws target" stays the target's own.
    const auto frontend_address_for = [&](const discovery::WsTarget& target) {
        return discovery::compose_frontend_address(relay ? discovery::WsTarget{relay->ws_address(), false} : target,
                                                   frontend_pattern, entry);
    };
    const std::string frontend_address = frontend_address_for(ws_target);

    for (const auto& line : console_lines(ws_target.target, frontend_address)) write_standard_output(line);
    if (command_line.print_url) return {};
    platform::log_moment("lines printed");

    // A restarted debuggee gets a new target: show it in the same window, announced as at start.
    std::optional<RelayDriver> relay_driver;
    std::optional<TargetSwitch> target_switch;
    std::optional<TargetFollower> follower;
    const std::string& address = *command_line.inspector_address;
    return window::open_inspector_window(frontend_address, window_settings(), [&](window::InspectorWindow& window) {
        if (relay) relay_driver.emplace(window.loop(), *relay);
        if (!command_line.follow) return;
        const auto show = [&window, &frontend_address_for](const discovery::WsTarget& new_target) {
            const std::string new_address = frontend_address_for(new_target);
            // A reader that has gone (a pipe into `head -3`) must not take the window with it:
            // these lines are best effort, the new target is loaded all the same.
            const auto lines = console_lines(new_target.target, new_address);
            for (const auto& line : {lines[0], lines[1]}) {
                (void)platform::write_console(platform::ConsoleStream::standard_output, line);
            }
            window.load(new_address);
        };
        target_switch.emplace(window.loop(), relay ? &*relay : nullptr, show, discovery::resolve_socket_addresses);
        // A host of many pages (Chromium's targets live under /devtools/) keeps the window on the
        // page the user chose; node and deno have one debuggee per address, whatever its new id.
        const discovery::FollowRule rule{command_line.target_selector, discovery::has_devtools_path(ws_target)};
        const discovery::ShownTarget shown{ws_target, discovered->type, discovered->url};
        discovery::TargetWatch watch(address, std::move(discovered->endpoints), shown, rule, platform::monotonic_now(),
                                     discovery::resolve_socket_addresses);
        follower.emplace(window.loop(), std::move(watch),
                         [&target_switch](const discovery::WsTarget& new_target) { target_switch->switch_to(new_target); });
    });
}

}  // namespace vorpel::main
