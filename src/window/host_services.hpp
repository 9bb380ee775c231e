#pragma once
// The embedder's services over this toolkit's window and webview, one
// implementation per toolkit (gtk/host_services.cpp, win32/host_services.cpp).

#include <memory>

#include "embedder/host_services.hpp"
#include "window/webview_host.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

class WindowHostServices : public embedder::HostServices {
public:
    // The webview the page runs in; until then run_script and set_zoom_factor
    // are dropped (the page cannot post before it exists).
    virtual void attach(Webview& webview) = 0;
};

std::unique_ptr<WindowHostServices> make_host_services(Window& window);

}  // namespace vorpel::window
