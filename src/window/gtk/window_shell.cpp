// The window shell over GTK 3: GLib's default main context is the event loop.

#include "window/window_shell.hpp"

#include <algorithm>
#include <string>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "window/gtk/native_shell.hpp"
#include "window/gtk/process_environment.hpp"
#include "window/gtk/toolkit_loader.hpp"

namespace vorpel::window {
namespace {

constexpr int INNER_WIDTH = 800;  // physical pixels
constexpr int INNER_HEIGHT = 600;

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer loop) {
    static_cast<GtkEventLoop*>(loop)->deliver({WindowEventKind::close_requested});
    return TRUE;  // the callback decides; the window is not destroyed here
}

gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer loop) {
    static_cast<GtkEventLoop*>(loop)->deliver({WindowEventKind::resized});
    return FALSE;
}

// The displays GTK tried, as the environment names them: Wayland's first.
std::string displays_named_by_the_environment() {
    std::string named;
    for (const char* variable : {"WAYLAND_DISPLAY", "DISPLAY"}) {
        auto value = platform::environment_variable(variable);
        if (!value || value->empty()) continue;
        if (!named.empty()) named += " or ";
        named += "\"" + *value + "\"";
        if (std::string_view(variable) == "WAYLAND_DISPLAY") named += " (WAYLAND_DISPLAY)";
    }
    return named.empty() ? "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)" : named;
}

// Lets GTK handle what is already queued (mapping the window, first paint)
// without waiting for anything new.
void dispatch_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace

GtkShellWindow::~GtkShellWindow() {
    gtk_widget_destroy(widget_);
    dispatch_pending();  // so that the window is gone from the screen now
}

platform::PlatformResult<std::unique_ptr<EventLoop>> create_event_loop() {
    if (platform::current_thread_name() != "main") {
        return std::unexpected("the event loop must be created on the main thread");
    }
    prepare_process_environment();
    if (auto loaded = load_gtk(); !loaded) return std::unexpected(std::move(loaded.error()));
    // The program's own output does not depend on the locale; keep GTK from changing it.
    gtk_disable_setlocale();
    GError* error = nullptr;
    if (!gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &error)) {
        std::string reason = error != nullptr ? error->message : "GTK could not be initialised";
        g_clear_error(&error);
        // GTK names only a display given on its own command line; name the one from the environment.
        if (reason.ends_with(": ")) reason += displays_named_by_the_environment();
        return std::unexpected(std::move(reason));
    }
    return std::make_unique<GtkEventLoop>();
}

platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop& loop, std::string_view title) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return std::unexpected("gtk_window_new failed");
    auto window = std::make_unique<GtkShellWindow>(widget);

    gtk_window_set_title(window->gtk_window(), std::string(title).c_str());
    // GTK sizes are in logical units; the window is 800 x 600 physical pixels at any scale.
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    gtk_window_set_default_size(window->gtk_window(), INNER_WIDTH / scale, INNER_HEIGHT / scale);

    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), &loop);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure_event), &loop);

    gtk_widget_show(widget);
    dispatch_pending();
    return window;
}

void run_event_loop(std::unique_ptr<EventLoop> loop, EventCallback callback) {
    auto& gtk_loop = static_cast<GtkEventLoop&>(*loop);
    gtk_loop.start(callback);
    while (!gtk_loop.exiting()) {
        // One dispatch of everything that is ready; sleeps first when the callback asked to wait.
        g_main_context_iteration(nullptr, gtk_loop.control_flow().kind == ControlFlow::Kind::wait);
    }
    gtk_loop.deliver({WindowEventKind::loop_ended});
    platform::exit_process(gtk_loop.control_flow().exit_code);
}

}  // namespace vorpel::window
