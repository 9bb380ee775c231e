#pragma once
// The window shell: an event loop bound to the main thread, top-level windows
// on it, and an event callback that steers the loop. Implemented per toolkit
// (gtk/, win32/).

#include <memory>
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

// A resizable top-level window with `title`, placed by the system and shown at
// once. Its client area is 800 x 600: on Windows at 100 % and scaled with the
// monitor (1600 x 1200 pixels at 200 %), with GTK in physical pixels at any scale.
platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop& loop, std::string_view title);

// Dispatches events to `callback` (events held since the loop was created
// first, in order) and sleeps while the callback asks to wait. Once
// exit_with_code is set it finishes the current dispatch, delivers loop_ended,
// flushes standard output and ends the process with that code.
[[noreturn]] void run_event_loop(std::unique_ptr<EventLoop> loop, EventCallback callback);

}  // namespace vorpel::window
