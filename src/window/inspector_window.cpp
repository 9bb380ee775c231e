#include "window/inspector_window.hpp"

#include "assets/frontend_handler.hpp"
#include "assets/frontend_origin.hpp"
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

class ShellInspectorWindow final : public InspectorWindow {
public:
    ShellInspectorWindow(EventLoop& loop, Webview& webview) : loop_(loop), webview_(webview) {}
    EventLoop& loop() override { return loop_; }
    void load(const std::string& frontend_address) override { webview_.load(frontend_address); }

private:
    EventLoop& loop_;
    Webview& webview_;
};

}  // namespace

base::Result<void> open_inspector_window(const std::string& frontend_address, const OnWindowReady& on_ready) {
    auto loop = create_event_loop();
    if (!loop) return failure(WINDOW_FAILED_CONTEXT, std::move(loop.error()));

    auto window = build_window(**loop, WINDOW_TITLE);
    if (!window) return failure(WINDOW_FAILED_CONTEXT, std::move(window.error()));

    WebviewDescription description;
    description.schemes.push_back({std::string(assets::FRONTEND_SCHEME), &assets::serve_frontend_request});
    description.initial_address = frontend_address;

    // On failure the window is released before the loop (reverse order of declaration).
    auto webview = build_webview(description, **window);
    if (!webview) return failure(WEBVIEW_FAILED_CONTEXT, std::move(webview.error()));

    // Lives as long as the loop: run_event_loop never returns.
    ShellInspectorWindow ready_window(**loop, **webview);
    if (on_ready) on_ready(ready_window);

    // Never returns: the window and the webview are taken by the end of the process.
    run_event_loop(std::move(*loop), &handle_window_event);
}

}  // namespace vorpel::window
