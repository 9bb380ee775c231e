#pragma once
// The Win32 window shell's objects, shared with the WebView2 host, which needs
// the window handle and a say in resizing.

#include <windows.h>

#include <functional>

#include "window/event_dispatch.hpp"
#include "window/window_shell.hpp"

namespace vorpel::window {

// Holds events until the loop runs and keeps the exit code once set.
class Win32EventLoop final : public EventLoop, public EventDispatcher {};

class Win32ShellWindow final : public Window {
public:
    explicit Win32ShellWindow(Win32EventLoop& loop) : loop_(loop) {}
    ~Win32ShellWindow() override;

    HWND handle() const { return handle_; }
    void set_title(std::string_view title) override;
    RECT client_area() const;
    // Called after every change of the client area's size.
    void on_resized(std::function<void()> listener) { resize_listener_ = std::move(listener); }
    // Called after every move of the window on the screen.
    void on_moved(std::function<void()> listener) { move_listener_ = std::move(listener); }
    // Called whenever the window is activated or receives the keyboard focus.
    void on_focus(std::function<void()> listener) { focus_listener_ = std::move(listener); }

private:
    friend platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop&, std::string_view, const KeptBounds&);
    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);

    Win32EventLoop& loop_;
    HWND handle_ = nullptr;
    std::function<void()> resize_listener_;
    std::function<void()> move_listener_;
    std::function<void()> focus_listener_;
};

}  // namespace vorpel::window
