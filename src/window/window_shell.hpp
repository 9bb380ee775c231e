#pragma once
// The window shell: an event loop bound to the main thread, top-level windows
// on it, and an event callback that steers the loop. Implemented per toolkit
// (gtk/, win32/).

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/platform_result.hpp"

namespace vorpel::window {

struct ControlFlow {
    enum class Kind { wait, poll, exit_with_code };
    Kind kind = Kind::poll;  // the loop's state before the first event
    int exit_code = 0;
};

enum class WindowEventKind {
    loop_started,
    close_requested,  // the system asks the window to close; the shell does not destroy it itself
    resized,
    other,
    loop_ended,       // the last event, after exit_with_code was set
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
};

using EventCallback = void (*)(const WindowEvent& event, ControlFlow& control_flow);

class EventLoop {
public:
    virtual ~EventLoop() = default;
};

class Window {
public:
    virtual ~Window() = default;
    // Shows `title` (UTF-8) in the window's title bar.
    virtual void set_title(std::string_view title) = 0;
};

// An event loop on the calling thread; fails on any thread but the main thread.
platform::PlatformResult<std::unique_ptr<EventLoop>> create_event_loop();

// Where a window stands on the desktop and how large it is, in the shell's
// units (GTK: logical pixels, the frame's top left corner and the client area).
struct WindowBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowBounds&) const = default;
};

// What a window keeps between runs: the bounds to open at (nothing: the
// default size, placed by the system), and who hears of new bounds once a move
// or a resize has settled, and when the window is asked to close.
struct KeptBounds {
    std::optional<WindowBounds> restore;
    std::function<void(const WindowBounds&)> changed;
};

// A resizable top-level window with `title`, shown at once. Its client area is
// 800 x 600 at 96 DPI scaled with the monitor (1600 x 1200 pixels at 200 %),
// or the restored bounds, fitted into the monitor they fall on. Ctrl+W and
// Ctrl+Q ask it to close, as the system's close request does. The Windows
// shell has neither the keys nor kept bounds yet: it ignores `kept`.
platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop& loop, std::string_view title,
                                                               const KeptBounds& kept = {});

// Dispatches events to `callback` (events held since the loop was created
// first, in order) and sleeps while the callback asks to wait. Once
// exit_with_code is set it finishes the current dispatch, delivers loop_ended,
// flushes standard output and ends the process with that code.
[[noreturn]] void run_event_loop(std::unique_ptr<EventLoop> loop, EventCallback callback);

}  // namespace vorpel::window
