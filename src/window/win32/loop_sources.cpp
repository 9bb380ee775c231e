// Loop sources over the thread's message queue: a message-only window receives
// the timers' WM_TIMER and the sockets' WSAAsyncSelect notifications.

#include "window/loop_sources.hpp"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>

namespace vorpel::window {
namespace {

constexpr wchar_t SOURCE_WINDOW_CLASS[] = L"vorpel_inspector_loop_sources";
constexpr UINT SOCKET_READY = WM_APP + 1;

struct Registration {
    std::uint64_t token = 0;  // tells a source's own registration from a later one under the same key
    LoopCallback callback;
};

// One window and two registries serve every timer and socket here. Nothing is locked: sources have
// to be added, dispatched and destroyed on the thread that first calls instance(), because the
// window belongs to it.
class SourceWindow {
public:
    static SourceWindow& instance() {
        static SourceWindow window;
        return window;
    }

    HWND handle() const { return handle_; }
    std::map<UINT_PTR, Registration> timers;
    std::map<SOCKET, Registration> sockets;
    std::uint64_t next_token = 1;

private:
    SourceWindow() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &SourceWindow::procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = SOURCE_WINDOW_CLASS;
        ::RegisterClassExW(&window_class);
        handle_ = ::CreateWindowExW(0, SOURCE_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    }

    // The callback is copied before it runs, since it may remove its own source.
    template <class Key>
    static void call(std::map<Key, Registration>& registry, Key key, bool once) {
        const auto found = registry.find(key);
        if (found == registry.end()) return;  // a notification that was queued before the source went
        const LoopCallback callback = found->second.callback;
        // A timer's entry goes before its callback runs, so a callback that destroys its own
        // TimerSource finds nothing left to cancel.
        if (once) registry.erase(found);
        callback();
    }

    static LRESULT CALLBACK procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
        // SetTimer's timers repeat until killed; killing first makes each fire once, even when the
        // callback dispatches messages itself.
        if (message == WM_TIMER) {
            ::KillTimer(handle, wparam);
            call(instance().timers, static_cast<UINT_PTR>(wparam), true);
            return 0;
        }
        if (message == SOCKET_READY) {
            // The callback gets neither the event nor the error code in lparam: a failed connect
            // or a close arrives like readiness, and the callback has to learn which from the
            // socket.
            call(instance().sockets, static_cast<SOCKET>(wparam), false);
            return 0;
        }
        // CreateWindowExW sends messages here while instance() is still being constructed. They
        // must not touch instance(), which would re-enter the static's initialisation.
        return ::DefWindowProcW(handle, message, wparam, lparam);
    }

    HWND handle_ = nullptr;
};

class TimerSource final : public LoopSource {
public:
    TimerSource(UINT_PTR id, std::uint64_t token) : id_(id), token_(token) {}
    ~TimerSource() override {
        auto& window = SourceWindow::instance();
        const auto found = window.timers.find(id_);
        if (found == window.timers.end() || found->second.token != token_) return;
        ::KillTimer(window.handle(), id_);
        window.timers.erase(found);
    }

private:
    UINT_PTR id_;
    std::uint64_t token_;
};

class SocketSource final : public LoopSource {
public:
    SocketSource(SOCKET socket, std::uint64_t token) : socket_(socket), token_(token) {}
    ~SocketSource() override {
        auto& window = SourceWindow::instance();
        const auto found = window.sockets.find(socket_);
        // Watching one socket twice, with tokens 7 and then 8, leaves only 8 registered:
        // destroying the first source sees 8, returns and keeps the second watch running.
        if (found == window.sockets.end() || found->second.token != token_) return;
        ::WSAAsyncSelect(socket_, window.handle(), 0, 0);
        window.sockets.erase(found);
    }

private:
    SOCKET socket_;
    std::uint64_t token_;
};

}  // namespace

std::unique_ptr<LoopSource> add_timer(EventLoop&, std::chrono::milliseconds delay, LoopCallback callback) {
    auto& window = SourceWindow::instance();
    const std::uint64_t token = window.next_token++;
    const auto id = static_cast<UINT_PTR>(token);
    // Delays under USER_TIMER_MINIMUM, 10 ms, are raised to it: 0 waits 10, 250 stays 250.
    // Destroying the returned source before the timer fires cancels it.
    window.timers[id] = {token, std::move(callback)};
    ::SetTimer(window.handle(), id, static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(USER_TIMER_MINIMUM, delay.count())),
               nullptr);
    return std::make_unique<TimerSource>(id, token);
}

std::unique_ptr<LoopSource> watch_socket(EventLoop&, std::intptr_t handle, platform::SocketReadiness readiness,
                                         LoopCallback callback) {
    auto& window = SourceWindow::instance();
    const auto socket = static_cast<SOCKET>(handle);
    const std::uint64_t token = window.next_token++;
    // A later watch of the same socket replaces the earlier one, callback and event mask alike, so
    // two sources cannot split reading and writing between them. WSAAsyncSelect also makes the
    // socket non-blocking.
    window.sockets[socket] = {token, std::move(callback)};
    // Winsock posts a notification at once when the socket is ready already.
    // FD_ACCEPT is a listening socket's readable.
    long events = FD_ACCEPT | FD_READ | FD_CONNECT | FD_WRITE | FD_CLOSE;
    if (readiness == platform::SocketReadiness::readable) events = FD_ACCEPT | FD_READ | FD_CLOSE;
    // Within one watch, Winsock posts FD_WRITE again only after a send has failed with
    // WSAEWOULDBLOCK, so a writer has to send until then before it waits.
    if (readiness == platform::SocketReadiness::writable) events = FD_CONNECT | FD_WRITE | FD_CLOSE;
    ::WSAAsyncSelect(socket, window.handle(), SOCKET_READY, events);
    return std::make_unique<SocketSource>(socket, token);
}

}  // namespace vorpel::window
