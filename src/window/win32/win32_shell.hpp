#pragma once
// The Win32 window shell's objects, shared with the WebView2 host, which needs
// the window handle and a say in resizing.

#include <windows.h>

#include <deque>
#include <functional>

#include "window/window_shell.hpp"

namespace vorpel::shell {

class Win32EventLoop final : public EventLoop {
public:
    // To the callback once the loop runs; held, in order, until then.
    void deliver(const WindowEvent& event);
    // Binds the callback, then delivers loop_started and the held events.
    void start(EventCallback callback);
    bool exiting() const { return control_flow_.kind == ControlFlow::Kind::exit_with_code; }
    const ControlFlow& control_flow() const { return control_flow_; }

private:
    EventCallback callback_ = nullptr;
    ControlFlow control_flow_;
    std::deque<WindowEvent> held_;
};

class Win32ShellWindow final : public Window {
public:
    explicit Win32ShellWindow(Win32EventLoop& loop) : loop_(loop) {}
    ~Win32ShellWindow() override;

    HWND handle() const { return handle_; }
    RECT client_area() const;
    // Called after every change of the client area's size.
    void on_resized(std::function<void()> listener) { resize_listener_ = std::move(listener); }

private:
    friend platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop&, std::string_view);
    static LRESULT CALLBACK window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);

    Win32EventLoop& loop_;
    HWND handle_ = nullptr;
    std::function<void()> resize_listener_;
};

}  // namespace vorpel::shell
