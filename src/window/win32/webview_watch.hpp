#pragma once
// What the WebView2 host watches once the webview exists: navigations of the
// main view and requests for new windows (links leave the program for the
// default browser), a renderer that crashes (the frontend is loaded again)
// and a browser process that exits (the host builds the webview again).

#include <functional>
#include <memory>
#include <string>

#include "platform/platform_result.hpp"
#include "window/reload_budget.hpp"
#include "window/win32/main_thread_calls.hpp"
#include "window/win32/webview2_interfaces.hpp"

namespace vorpel::window {

struct WebviewWatch {
    // The address the view was last sent to, as navigated (the host updates
    // it when it navigates to another).
    std::shared_ptr<const std::string> address;
    // Shared by renderer reloads and browser restarts.
    std::shared_ptr<ReloadBudget> budget;
    // Where work that must not run inside the runtime's event handlers goes:
    // the shell may show a dialog or pump messages, and building the webview
    // again waits for the runtime.
    const MainThreadCalls* later = nullptr;
    // Called from `later` once the browser process has exited.
    std::function<void()> on_browser_exited;
};

platform::PlatformResult<void> watch_webview(ICoreWebView2& webview, WebviewWatch watch);

}  // namespace vorpel::window
