#pragma once
// The webview host: a webview filling a window's client area, with custom
// schemes routed to handlers on the main thread. Implemented per toolkit
// (gtk/ over WebKitGTK, win32/ over WebView2).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/scheme.hpp"
#include "platform/platform_result.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

struct CustomScheme {
    std::string name;  // e.g. "devtools"
    assets::SchemeHandler handler;
};

// The frontend page's channel to its embedder. The script runs at document
// start in the main frame of pages at `origin` only (as frontend_page_origin
// gives it); what that page posts with
// PAGE_POST_FUNCTION reaches `on_posted_text`, after the host has checked that
// it comes from that page. Frames and pages at other origins get neither.
struct PageBinding {
    std::string origin;
    std::string document_start_script;
    std::function<void(std::string_view posted_text)> on_posted_text;
};

// A JavaScript expression naming the function of one string with which a page
// that has the binding posts to the host.
extern const std::string_view PAGE_POST_FUNCTION;

// What the frontend is told its platform is: "linux" or "windows".
extern const std::string_view FRONTEND_PLATFORM;

// The origin of the embedded frontend's pages as this webview shows them:
// "devtools://localhost" (WebKitGTK) or "http://devtools.localhost" (WebView2).
std::string_view frontend_page_origin();

struct WebviewDescription {
    std::vector<CustomScheme> schemes;
    std::string initial_address;
    std::optional<PageBinding> binding;
    // Called when the webview is gone for good while the loop runs (the
    // runtime's browser process exited too often), with the reason; the
    // window is then of no use.
    std::function<void(std::string cause)> on_lost;
};

class Webview {
public:
    virtual ~Webview() = default;
    // Navigates this webview to `address`, a custom scheme's address treated as
    // the initial one is. The window, the page's storage and the routing stay.
    virtual void load(const std::string& address) = 0;
    // Runs `script` in the main frame when it shows a page at the binding's
    // origin; dropped otherwise. Nothing comes back.
    virtual void run_script(const std::string& script) = 0;
    // The page's zoom, 1.0 for 100 %.
    virtual void set_zoom_factor(double factor) = 0;
};

// Builds the webview as the content of `window`, routes the schemes and starts
// the navigation to the initial address (not waited for). Returns only when
// the webview exists or has failed; window messages keep being dispatched
// meanwhile. The error names the failing step and the system's result.
platform::PlatformResult<std::unique_ptr<Webview>> build_webview(const WebviewDescription& description, Window& window);

}  // namespace vorpel::window
