#pragma once
// Work that runs beside the window on its event loop: timers and sockets whose
// readiness wakes the loop. Implemented per toolkit (gtk/ over GLib sources,
// win32/ over a message-only window with SetTimer and WSAAsyncSelect).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sockets.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

// Removed from the loop when destroyed. A callback may destroy its own source.
class LoopSource {
public:
    virtual ~LoopSource() = default;
};

using LoopCallback = std::function<void()>;

// Calls `callback` once, from the loop, `delay` from now.
std::unique_ptr<LoopSource> add_timer(EventLoop& loop, std::chrono::milliseconds delay, LoopCallback callback);

// Calls `callback` from the loop when the socket `handle` is ready for
// `readiness` or has failed, again each time it is, until the source goes. The
// callback may come when an operation would still block: it just tries again.
std::unique_ptr<LoopSource> watch_socket(EventLoop& loop, std::intptr_t handle, platform::SocketReadiness readiness,
                                         LoopCallback callback);

}  // namespace vorpel::window
