#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "embedder/backend_channel.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

// What work beside the window gets of it once it is open: its event loop, for
// timers and sockets (window/loop_sources.hpp), and the webview, to show
// another address in the same window or to speak to the frontend page.
class InspectorWindow {
public:
    virtual ~InspectorWindow() = default;
    virtual EventLoop& loop() = 0;
    virtual void load(const std::string& frontend_address) = 0;
    // Shows `suffix` after the window's title ("vorpel — script inspector — suffix"); empty: the title alone.
    virtual void set_title_suffix(std::string_view suffix) = 0;
    // Hands one protocol message to the frontend page, as its backend
    // (InspectorWindowSettings::to_backend takes the page's); dropped while the
    // view shows no frontend page.
    virtual void send_to_frontend(std::string message) = 0;
};

// Called once the window and the webview exist, just before the loop runs.
using OnWindowReady = std::function<void(InspectorWindow& window)>;

// What the window keeps between runs, and where it reports what goes wrong in the page.
struct InspectorWindowSettings {
    std::filesystem::path state_folder;  // empty: nothing is kept
    std::optional<std::filesystem::path> page_error_log;
    // Ends the run with the error when the window is lost while it runs; it
    // does not return.
    std::function<void(const base::Error&)> end_with_error;
    // Called when the user closes the window, before the process ends; gives
    // the exit status. Without it the status is 0.
    std::function<int()> on_closed;
    // The page's protocol messages (DevToolsHost.sendMessageToBackend), for a
    // frontend page that the program is the backend of; unset: dropped.
    embedder::BackendMessages to_backend = {};
    // What the page reads for a preference the user's stored ones do not set,
    // e.g. {"preserveConsoleLog", "true"} so that a restarted target keeps the console.
    std::map<std::string, std::string> preference_defaults = {};
};

// Opens the window showing the frontend at `frontend_address` and runs its event
// loop. Never returns on success: the process ends with status 0 when the window
// is closed. Returns an error value when the window or the webview cannot be built.
base::Result<void> open_inspector_window(const std::string& frontend_address, const InspectorWindowSettings& settings,
                                   const OnWindowReady& on_ready = {});

}  // namespace vorpel::window
