#pragma once
// What the WebKitGTK host watches once the view exists: navigations of the
// main view and requests for new windows (links leave the program for the
// default browser), a web process that ends (the frontend is loaded again), and
// the pointer, so that a click keeps the tooltip away until it moves on.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

namespace vorpel::window {

// `address` is the address the view was last sent to, as loaded (the host
// updates it when it loads another). What it needs lives as long as the view.
void watch_webview(WebKitWebView* view, std::shared_ptr<const std::string> address);

}  // namespace vorpel::window
