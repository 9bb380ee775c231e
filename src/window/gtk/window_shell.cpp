// The window shell over GTK 3: GLib's default main context is the event loop.

#include "window/window_shell.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/environment.hpp"
#include "platform/moment_log.hpp"
#include "platform/process.hpp"
#include "window/gtk/native_shell.hpp"
#include "window/gtk/process_environment.hpp"
#include "window/gtk/toolkit_loader.hpp"

namespace vorpel::window {
namespace {

// At 96 DPI; GTK's sizes are logical pixels, scaled with the monitor.
constexpr int INNER_WIDTH = 800;
constexpr int INNER_HEIGHT = 600;
// A move or a resize has settled when the window stays put this long.
constexpr guint SETTLE_MS = 400;

}  // namespace

// What the window's signals need: the loop to tell of a close request, and the
// kept bounds with the last ones reported.
struct WindowWatch {
    GtkEventLoop& loop;
    GtkWindow* window;
    std::function<void(const WindowBounds&)> changed;
    std::optional<WindowBounds> last;
    guint timer = 0;

    ~WindowWatch() {
        if (timer != 0) g_source_remove(timer);
    }

    WindowBounds bounds() const {
        WindowBounds now;
        gtk_window_get_position(window, &now.x, &now.y);
        gtk_window_get_size(window, &now.width, &now.height);
        return now;
    }
    // A maximised window's bounds are not the ones to open at next time.
    void report() {
        if (!changed || gtk_window_is_maximized(window)) return;
        const WindowBounds now = bounds();
        if (last == now) return;
        last = now;
        changed(now);
    }
    void schedule_report() {
        if (!changed) return;
        if (timer != 0) g_source_remove(timer);
        timer = g_timeout_add(SETTLE_MS, on_settled, this);
    }
    static gboolean on_settled(gpointer data) {
        auto* watch = static_cast<WindowWatch*>(data);
        watch->timer = 0;
        watch->report();
        return G_SOURCE_REMOVE;
    }
    // The bounds of a move that has not settled yet are reported before the window goes.
    void request_close() {
        if (timer != 0) {
            g_source_remove(std::exchange(timer, 0));
            report();
        }
        loop.deliver({WindowEventKind::close_requested});
    }
};

namespace {

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer watch) {
    static_cast<WindowWatch*>(watch)->request_close();
    return TRUE;  // the callback decides; the window is not destroyed here
}

gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer watch) {
    static_cast<WindowWatch*>(watch)->loop.deliver({WindowEventKind::resized});
    static_cast<WindowWatch*>(watch)->schedule_report();
    return FALSE;
}

// Ctrl+W and Ctrl+Q close the window, as they close a browser's DevTools window.
// Seen before the page gets the key.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer watch) {
    constexpr guint MODIFIERS = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
    if ((event->state & MODIFIERS) != GDK_CONTROL_MASK) return FALSE;
    switch (event->keyval) {
        case GDK_KEY_w:
        case GDK_KEY_W:
        case GDK_KEY_q:
        case GDK_KEY_Q:
            static_cast<WindowWatch*>(watch)->request_close();
            return TRUE;
        default:
            return FALSE;
    }
}

// The work area of the monitor that holds (x, y), or of the primary one.
std::optional<GdkRectangle> work_area_at(std::optional<std::pair<int, int>> point) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = point ? gdk_display_get_monitor_at_point(display, point->first, point->second)
                                : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) return std::nullopt;
    return area;
}

// As large as asked but no larger than the work area, and inside it.
WindowBounds fitted(WindowBounds bounds, const GdkRectangle& area) {
    bounds.width = std::min(bounds.width, area.width);
    bounds.height = std::min(bounds.height, area.height);
    bounds.x = std::clamp(bounds.x, area.x, area.x + area.width - bounds.width);
    bounds.y = std::clamp(bounds.y, area.y, area.y + area.height - bounds.height);
    return bounds;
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

GtkShellWindow::GtkShellWindow(GtkWidget* widget) : widget_(widget) {}

GtkShellWindow::~GtkShellWindow() {
    gtk_widget_destroy(widget_);
    watch.reset();  // with its timer, before anything more is dispatched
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
    platform::log_moment("gtk ready");
    return std::make_unique<GtkEventLoop>();
}

platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop& loop, std::string_view title,
                                                               const KeptBounds& kept) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return std::unexpected("gtk_window_new failed");
    auto window = std::make_unique<GtkShellWindow>(widget);
    window->watch.reset(new WindowWatch{static_cast<GtkEventLoop&>(loop), window->gtk_window(), kept.changed, {}, 0});
    WindowWatch* watch = window->watch.get();

    gtk_window_set_title(window->gtk_window(), std::string(title).c_str());
    if (kept.restore) {
        WindowBounds bounds = *kept.restore;
        if (auto area = work_area_at(std::pair(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2))) {
            bounds = fitted(bounds, *area);
        }
        gtk_window_set_default_size(window->gtk_window(), bounds.width, bounds.height);
        gtk_window_move(window->gtk_window(), bounds.x, bounds.y);
    } else {
        WindowBounds bounds{0, 0, INNER_WIDTH, INNER_HEIGHT};
        if (auto area = work_area_at(std::nullopt)) bounds = fitted(bounds, *area);
        gtk_window_set_default_size(window->gtk_window(), bounds.width, bounds.height);
    }

    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), watch);
    g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure_event), watch);
    g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_press), watch);

    gtk_widget_show(widget);
    dispatch_pending();
    // Only what the user (or the window manager) changes from here on is reported.
    watch->last = watch->bounds();
    platform::log_moment("window shown");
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
