/*
 * Builds the inspector window in the order its parts depend on each other (event loop, window,
 * host services, DevTools host, webview) and then runs the loop until the process ends. A step
 * that fails returns its error with a context, and what was built before it is released in
 * reverse. Text posted by the page goes through the page binding to the DevTools host; scripts for
 * the page go out through the webview.
 */
#include "window/inspector_window.hpp"

#include "assets/asset_store.hpp"
#include "assets/frontend_handler.hpp"
#include "assets/frontend_origin.hpp"
#include "base/internal_failure.hpp"
#include "embedder/backend_channel.hpp"
#include "embedder/devtools_host.hpp"
#include "window/host_services.hpp"
#include "window/kept_bounds.hpp"
#include "window/webview_host.hpp"
#include "window/window_event.hpp"
#include "window/window_messages.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {
namespace {

constexpr std::string_view WINDOW_TITLE = "vorpel \u2014 script inspector";

std::unexpected<base::Error> failure(std::string_view context, std::string cause) {
    return std::unexpected(base::Error::from_message(std::move(cause)).context(std::string(context)));
}

// Owns nothing. The loop reference is to the EventLoop itself, not to its unique_ptr, so it stays
// valid when open_inspector_window moves that pointer into run_event_loop.
class ShellInspectorWindow final : public InspectorWindow {
public:
    ShellInspectorWindow(EventLoop& loop, Window& window, Webview& webview)
        : loop_(loop), window_(window), webview_(webview) {}
    EventLoop& loop() override { return loop_; }
    void load(const std::string& frontend_address) override { webview_.load(frontend_address); }
    void set_title_suffix(std::string_view suffix) override {
        window_.set_title(suffix.empty() ? std::string(WINDOW_TITLE)
                                         : std::string(WINDOW_TITLE) + " \u2014 " + std::string(suffix));
    }
    void send_to_frontend(std::string message) override {
        // The message reaches the page as script text, which the callback runs in the webview.
        embedder::dispatch_to_frontend(message, [this](const std::string& script) { webview_.run_script(script); });
    }

private:
    EventLoop& loop_;
    Window& window_;
    Webview& webview_;
};

// The event callback is a plain function; what closing the window returns lives here.
std::function<int()> exit_status_on_close;

// handle_window_event decides first; on_closed is asked only if that decision is to exit, and its
// result replaces the exit code. The loop_ended event that follows does not ask again.
void handle_inspector_window_event(const WindowEvent& event, ControlFlow& control_flow) {
    handle_window_event(event, control_flow);
    if (event.kind == WindowEventKind::close_requested && control_flow.kind == ControlFlow::Kind::exit_with_code &&
        exit_status_on_close) {
        control_flow.exit_code = exit_status_on_close();
    }
}

std::string_view adapter_source() {
    const auto adapter = assets::find_asset("devtools_compatibility.js");
    if (!adapter) base::internal_failure("the frontend has no devtools_compatibility.js");
    // A view onto the asset's own bytes, not a copy; the length comes from size(), so no
    // terminator is needed.
    return {reinterpret_cast<const char*>(adapter->data()), adapter->size()};
}

}  // namespace

base::Result<void> open_inspector_window(const std::string& frontend_address, const InspectorWindowSettings& settings,
                                   const OnWindowReady& on_ready) {
    auto loop = create_event_loop();
    if (!loop) return failure(WINDOW_FAILED_CONTEXT, std::move(loop.error()));

    KeptBounds kept;
    // Without a state folder both members stay unset: nothing is restored and no change is
    // reported.
    if (!settings.state_folder.empty()) {
        kept.restore = read_kept_bounds(settings.state_folder);
        // The folder is copied because the window keeps this callback and calls it on later moves
        // and resizes.
        kept.changed = [folder = settings.state_folder](const WindowBounds& bounds) { keep_bounds(folder, bounds); };
    }
    auto window = build_window(**loop, WINDOW_TITLE, kept);
    if (!window) return failure(WINDOW_FAILED_CONTEXT, std::move(window.error()));

    // The frontend's embedder: what the page asks of its host is answered here.
    const std::string page_origin(frontend_page_origin());
    // Services come before the webview: the webview's description needs the host's start script,
    // and the host needs the services. The webview is handed to them afterwards by attach().
    auto services = make_host_services(**window);
    embedder::DevToolsHost host(*services, {settings.state_folder, std::string(FRONTEND_PLATFORM), page_origin,
                                            settings.page_error_log, settings.to_backend, settings.preference_defaults});

    WebviewDescription description;
    description.schemes.push_back({std::string(assets::FRONTEND_SCHEME), &assets::serve_frontend_request});
    description.initial_address = frontend_address;
    // Capturing settings by reference holds because this function either fails, releasing the
    // webview, or stays on the stack while the loop runs.
    description.on_lost = [&settings](std::string cause) {
        if (settings.end_with_error) settings.end_with_error(base::Error::from_message(std::move(cause)).context(std::string(WEBVIEW_LOST_CONTEXT)));
    };
    // The binding refers to host, which is declared before the webview and so is destroyed after
    // it.
    description.binding = PageBinding{
        page_origin, host.document_start_script(PAGE_POST_FUNCTION, adapter_source()),
        [&host](std::string_view text) { host.handle_posted_text(text); }};

    // On failure the window is released before the loop (reverse order of declaration).
    auto webview = build_webview(description, **window);
    if (!webview) return failure(WEBVIEW_FAILED_CONTEXT, std::move(webview.error()));
    services->attach(**webview);
    (*webview)->set_zoom_factor(host.zoom_factor());

    // Lives as long as the loop: run_event_loop never returns.
    ShellInspectorWindow ready_window(**loop, **window, **webview);
    if (on_ready) on_ready(ready_window);

    // Never returns: the window and the webview are taken by the end of the process.
    exit_status_on_close = settings.on_closed;
    run_event_loop(std::move(*loop), &handle_inspector_window_event);
}

}  // namespace vorpel::window
