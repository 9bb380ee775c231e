#pragma once
// What the WebView2 host watches once the webview exists: navigations of the
// main view and requests for new windows (links leave the program for the
// default browser), and a renderer that crashes (the frontend is loaded again).

#include <memory>
#include <string>
#include <vector>

#include "platform/platform_result.hpp"
#include "window/win32/webview2_interfaces.hpp"

namespace vorpel::window {

// `address` is the address the view was last sent to, as navigated (the host
// updates it when it navigates to another).
platform::PlatformResult<void> watch_webview(ICoreWebView2& webview, std::shared_ptr<const std::string> address);

}  // namespace vorpel::window
