#include "main/launch_session.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "discovery/discover.hpp"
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

// node reports its WebSocket; deno is known by its inspector's HTTP address,
// which answers as soon as deno has started.
std::optional<hub::TargetProcess> target_process(const launch::ProcessReport& report) {
    hub::TargetProcess process{report.pid, report.parent_pid, report.ws_url, report.title, report.url};
    if (process.ws_url.empty() && !report.inspector_http_address.empty()) {
        auto discovered = discovery::discover_ws_target(report.inspector_http_address, std::nullopt);
        if (!discovered) return std::nullopt;
        process.ws_url = (discovered->ws_target.secure ? "wss://" : "ws://") + discovered->ws_target.target;
    }
    if (process.ws_url.empty()) return std::nullopt;
    return process;
}

// Runs the launcher on the window's loop: its reports go to the hub, and the
// window's title says when the command has ended.
class LaunchDriver {
public:
    LaunchDriver(window::InspectorWindow& window, launch::Launcher& launcher, hub::Hub& hub)
        : window_(window), launcher_(launcher), hub_(hub) {
        arm();
    }
    LaunchDriver(const LaunchDriver&) = delete;
    LaunchDriver& operator=(const LaunchDriver&) = delete;

private:
    void step() {
        launcher_.advance(platform::monotonic_now());
        for (const auto& report : launcher_.take_reports()) {
            if (auto process = target_process(report)) hub_.add_process(std::move(*process));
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
        for (const auto& wait : launcher_.waits()) {
            sources_.push_back(window::watch_socket(loop, wait.socket, wait.readiness, [this] { step(); }));
        }
        if (const auto wake = launcher_.wake_at()) {
            const auto delay = std::chrono::ceil<std::chrono::milliseconds>(*wake - platform::monotonic_now());
            sources_.push_back(window::add_timer(loop, std::max(delay, std::chrono::milliseconds(0)), [this] { step(); }));
        }
    }

    window::InspectorWindow& window_;
    launch::Launcher& launcher_;
    hub::Hub& hub_;
    bool ended_shown_ = false;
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
