#pragma once
// The GTK side of the window shell, shared with the WebKitGTK webview host.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "window/event_dispatch.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

// The dispatcher is the loop's whole state: GLib's default main context does the rest.
class GtkEventLoop final : public EventLoop, public EventDispatcher {};

struct WindowWatch;  // the close keys and the kept bounds (window_shell.cpp)

class GtkShellWindow final : public Window {
public:
    explicit GtkShellWindow(GtkWidget* widget);
    ~GtkShellWindow() override;
    GtkShellWindow(const GtkShellWindow&) = delete;
    GtkShellWindow& operator=(const GtkShellWindow&) = delete;

    GtkWindow* gtk_window() const { return GTK_WINDOW(widget_); }
    void set_title(std::string_view title) override { gtk_window_set_title(gtk_window(), std::string(title).c_str()); }

    std::unique_ptr<WindowWatch> watch;

private:
    GtkWidget* widget_;
};

}  // namespace vorpel::window
