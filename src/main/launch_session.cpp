#include "main/launch_session.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "discovery/socket_address.hpp"
#include "discovery/target_discovery.hpp"
#include "hub/hub.hpp"
#include "launch/launcher.hpp"
#include "launch/preload_script.hpp"
#include "platform/clock.hpp"
#include "window/loop_sources.hpp"
#include "window/websocket_client.hpp"

namespace vorpel::main {
namespace {

// The hub's connection to one process: the window's WebSocket client.
class WindowTargetConnection final : public hub::TargetConnection {
public:
    explicit WindowTargetConnection(std::unique_ptr<window::WebSocketClient> client) : client_(std::move(client)) {}
    void send(std::string text) override { client_->send(std::move(text)); }

private:
    std::unique_ptr<window::WebSocketClient> client_;
};

hub::ConnectTarget connect_on(window::EventLoop& loop) {
    return [&loop](const std::string& ws_url, hub::ConnectionEvents events) -> std::unique_ptr<hub::TargetConnection> {
        window::WebSocketEvents socket_events{std::move(events.opened), std::move(events.received),
                                              std::move(events.closed)};
        return std::make_unique<WindowTargetConnection>(window::connect_websocket(loop, ws_url, std::move(socket_events)));
    };
}

hub::TargetProcess target_process(const launch::ProcessReport& report) {
    return {report.pid, report.parent_pid, report.ws_url, report.title, report.url};
}

// Runs the launcher on the window's loop: its reports go to the hub, and the
// window's title says when the command has ended. node reports its WebSocket;
// deno is known by its inspector's HTTP address, whose target list is asked
// for from the loop, never waiting on it (deno opens it a moment after it has
// started, and a resolver or a slow inspector must not hold up the window).
class LaunchDriver {
public:
    LaunchDriver(window::InspectorWindow& window, launch::Launcher& launcher, hub::Hub& hub)
        : window_(window), launcher_(launcher), hub_(hub) {
        // deno's report is there from the start, before anything wakes the loop.
        step();
    }
    LaunchDriver(const LaunchDriver&) = delete;
    LaunchDriver& operator=(const LaunchDriver&) = delete;

private:
    struct Discovery {
        hub::TargetProcess process;
        discovery::TargetDiscovery lookup;
    };

    void step() {
        const auto now = platform::monotonic_now();
        launcher_.advance(now);
        for (const auto& report : launcher_.take_reports()) {
            if (!report.ws_url.empty()) {
                hub_.add_process(target_process(report));
            } else if (!report.inspector_http_address.empty()) {
                discoveries_.push_back(Discovery{
                    target_process(report),
                    discovery::TargetDiscovery(report.inspector_http_address, now, discovery::resolve_socket_addresses)});
            }
        }
        for (auto it = discoveries_.begin(); it != discoveries_.end();) {
            auto outcome = it->lookup.advance(now);
            if (!outcome) {
                ++it;
                continue;
            }
            // One that is not found stays out of the window, as a process that never reported.
            if (*outcome) {
                const auto& target = (*outcome)->ws_target;
                it->process.ws_url = (target.secure ? "wss://" : "ws://") + target.target;
                hub_.add_process(std::move(it->process));
            }
            it = discoveries_.erase(it);
        }
        if (const auto status = launcher_.exit_status(); status && !ended_shown_) {
            ended_shown_ = true;
            window_.set_title_suffix("the command ended with status " + std::to_string(*status));
        }
        arm();
    }

    void arm() {
        // A socket is watched by one source at a time: the old sources go first.
        sources_.clear();
        auto& loop = window_.loop();
        const auto now = platform::monotonic_now();
        const auto after = [now](platform::MonotonicClock::time_point when) {
            return std::max(std::chrono::ceil<std::chrono::milliseconds>(when - now), std::chrono::milliseconds(0));
        };
        for (const auto& wait : launcher_.waits()) {
            sources_.push_back(window::watch_socket(loop, wait.socket, wait.readiness, [this] { step(); }));
        }
        if (const auto wake = launcher_.wake_at()) sources_.push_back(window::add_timer(loop, after(*wake), [this] { step(); }));
        for (const auto& each : discoveries_) {
            const auto wait = each.lookup.next_wait();
            sources_.push_back(window::add_timer(loop, after(wait.until), [this] { step(); }));
            if (wait.socket) sources_.push_back(window::watch_socket(loop, *wait.socket, wait.readiness, [this] { step(); }));
        }
    }

    window::InspectorWindow& window_;
    launch::Launcher& launcher_;
    hub::Hub& hub_;
    bool ended_shown_ = false;
    std::vector<Discovery> discoveries_;
    std::vector<std::unique_ptr<window::LoopSource>> sources_;
};

}  // namespace

base::Result<void> run_launch_session(const std::vector<std::string>& command, window::InspectorWindowSettings settings) {
    auto started = launch::Launcher::start(command);
    if (!started) return std::unexpected(std::move(started.error()));
    std::unique_ptr<launch::Launcher> launcher = std::move(*started);

    std::optional<hub::Hub> hub;
    std::optional<LaunchDriver> driver;
    settings.to_backend = [&hub](std::string_view message) {
        if (hub) hub->from_frontend(message);
    };
    // A restarted process shows up in the same page: its console keeps what the old one said.
    settings.preference_defaults = {{"preserveConsoleLog", "true"}};
    settings.on_closed = [&launcher, &driver] {
        // The process ends without running destructors: the tree and the preload go here.
        driver.reset();
        launcher->end_tree();
        const int status = launcher->exit_status().value_or(0);
        launcher.reset();
        return status;
    };
    auto opened = window::open_inspector_window(std::string(NODE_FRONTEND_ADDRESS), settings,
                                                [&](window::InspectorWindow& window) {
        hub.emplace(connect_on(window.loop()), [&window](std::string message) { window.send_to_frontend(std::move(message)); });
        hub->hide_script(std::string(launch::PRELOAD_SCRIPT_URL));
        driver.emplace(window, *launcher, *hub);
    });
    // The window could not be built: nothing of the command may outlive the report.
    launcher->end_tree();
    return opened;
}

}  // namespace vorpel::main
