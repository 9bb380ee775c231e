#pragma once
// The GTK side of the window shell, shared with the WebKitGTK webview host.

#include <gtk/gtk.h>

#include <deque>

#include "window/window_shell.hpp"

namespace vorpel::shell {

class GtkEventLoop final : public EventLoop {
public:
    // Hands `event` to the callback, or holds it until the loop runs.
    void deliver(const WindowEvent& event);

    // Starts dispatching: loop_started, then the held events in order.
    void start(EventCallback callback);

    bool exiting() const { return control_flow_.kind == ControlFlow::Kind::exit_with_code; }
    const ControlFlow& control_flow() const { return control_flow_; }

private:
    EventCallback callback_ = nullptr;
    ControlFlow control_flow_;
    std::deque<WindowEvent> held_;
};

class GtkShellWindow final : public Window {
public:
    explicit GtkShellWindow(GtkWidget* widget) : widget_(widget) {}
    ~GtkShellWindow() override;
    GtkShellWindow(const GtkShellWindow&) = delete;
    GtkShellWindow& operator=(const GtkShellWindow&) = delete;

    GtkWindow* gtk_window() const { return GTK_WINDOW(widget_); }

private:
    GtkWidget* widget_;
};

}  // namespace vorpel::shell
