#pragma once
// The webview host: a webview filling a window's client area, with custom
// schemes routed to handlers on the main thread. Implemented per toolkit
// (gtk/ over WebKitGTK, win32/ over WebView2).

#include <memory>
#include <string>
#include <vector>

#include "assets/scheme.hpp"
#include "platform/platform_result.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

struct CustomScheme {
    std::string name;  // e.g. "devtools"
    assets::SchemeHandler handler;
};

struct WebviewDescription {
    std::vector<CustomScheme> schemes;
    std::string initial_address;
};

class Webview {
public:
    virtual ~Webview() = default;
    // Navigates this webview to `address`, a custom scheme's address treated as
    // the initial one is. The window, the page's storage and the routing stay.
    virtual void load(const std::string& address) = 0;
};

// Builds the webview as the content of `window`, routes the schemes and starts
// the navigation to the initial address (not waited for). Returns only when
// the webview exists or has failed; window messages keep being dispatched
// meanwhile. The error names the failing step and the system's result.
platform::PlatformResult<std::unique_ptr<Webview>> build_webview(const WebviewDescription& description, Window& window);

}  // namespace vorpel::window
