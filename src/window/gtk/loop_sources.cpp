// Loop sources over GLib: the shell's loop is GLib's default main context.

#include "window/loop_sources.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <algorithm>

namespace vorpel::window {
namespace {

class GlibSource final : public LoopSource {
public:
    // `function` is how this kind of source calls back; it gets the LoopCallback as its data.
    GlibSource(GSource* source, GSourceFunc function, LoopCallback callback) : source_(source) {
        // GLib keeps the callback alive while it runs, even when the source goes meanwhile.
        g_source_set_callback(source_, function, new LoopCallback(std::move(callback)),
                              [](gpointer data) { delete static_cast<LoopCallback*>(data); });
        g_source_attach(source_, nullptr);
    }
    ~GlibSource() override {
        g_source_destroy(source_);  // nothing happens when it is gone already
        g_source_unref(source_);
    }
    GlibSource(const GlibSource&) = delete;
    GlibSource& operator=(const GlibSource&) = delete;

private:
    GSource* source_;
};

gboolean on_timer(gpointer data) {
    (*static_cast<LoopCallback*>(data))();
    return G_SOURCE_REMOVE;
}

gboolean on_fd_ready(gint, GIOCondition, gpointer data) {
    (*static_cast<LoopCallback*>(data))();
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::unique_ptr<LoopSource> add_timer(EventLoop&, std::chrono::milliseconds delay, LoopCallback callback) {
    const auto milliseconds = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, delay.count()));
    return std::make_unique<GlibSource>(g_timeout_source_new(milliseconds), &on_timer, std::move(callback));
}

std::unique_ptr<LoopSource> watch_socket(EventLoop&, std::intptr_t handle, platform::SocketReadiness readiness,
                                         LoopCallback callback) {
    int wanted = G_IO_IN | G_IO_OUT;
    if (readiness == platform::SocketReadiness::readable) wanted = G_IO_IN;
    if (readiness == platform::SocketReadiness::writable) wanted = G_IO_OUT;
    GSource* source = g_unix_fd_source_new(static_cast<gint>(handle), static_cast<GIOCondition>(wanted | G_IO_ERR | G_IO_HUP));
    // A unix fd source calls back with the descriptor and the condition first.
    return std::make_unique<GlibSource>(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&on_fd_ready)),
                                        std::move(callback));
}

}  // namespace vorpel::window
