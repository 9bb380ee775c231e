// The window shell over Win32: the thread's message queue is the event loop.

#include "window/window_shell.hpp"

#include <ole2.h>

#include <string>

#include "platform/process.hpp"
#include "platform/win32/dll.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "window/win32/native_shell.hpp"

namespace vorpel::window {
namespace {

constexpr int INNER_WIDTH = 800;  // at 96 DPI (100 %), scaled to the monitor's
constexpr int INNER_HEIGHT = 600;
constexpr int BASE_DPI = 96;
constexpr wchar_t WINDOW_CLASS[] = L"vorpel_inspector_window";

// Not declared by every MinGW-w64 for our target version.
const auto PER_MONITOR_AWARE_V2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const auto PER_MONITOR_AWARE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));

// Sizes are then physical pixels on every monitor. Older systems have only
// the system-wide flag.
void declare_dpi_awareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    const auto set_context =
        platform::function_of<SetContext>(platform::Dll::loaded(L"user32.dll"), "SetProcessDpiAwarenessContext");
    if (set_context && ((*set_context)(PER_MONITOR_AWARE_V2) || (*set_context)(PER_MONITOR_AWARE))) return;
    ::SetProcessDPIAware();
}

std::string last_error_of(const char* call) { return std::string(call) + " failed: " + platform::system_error_text(::GetLastError()); }

platform::PlatformResult<void> register_window_class(WNDPROC procedure) {
    static bool registered = false;
    if (registered) return {};
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = WINDOW_CLASS;
    if (::RegisterClassExW(&window_class) == 0) return std::unexpected(last_error_of("RegisterClassExW"));
    registered = true;
    return {};
}

// The DPI of the monitor the window is on; the system-wide one on systems
// older than Windows 10 1607.
UINT dpi_of(HWND handle) {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    const auto get_dpi = platform::function_of<GetDpiForWindow>(platform::Dll::loaded(L"user32.dll"), "GetDpiForWindow");
    if (get_dpi) {
        if (const UINT dpi = (*get_dpi)(handle); dpi != 0) return dpi;
    }
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : BASE_DPI;
}

// Grows or shrinks the frame until the client area has the wanted size; the
// frame's thickness depends on the monitor's DPI, which is known only now.
void set_client_size(HWND handle, int width, int height) {
    RECT client, frame;
    if (!::GetClientRect(handle, &client) || !::GetWindowRect(handle, &frame)) return;
    const int extra_width = (frame.right - frame.left) - (client.right - client.left);
    const int extra_height = (frame.bottom - frame.top) - (client.bottom - client.top);
    ::SetWindowPos(handle, nullptr, 0, 0, width + extra_width, height + extra_height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

Win32ShellWindow::~Win32ShellWindow() {
    if (handle_ != nullptr) {
        ::SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        ::DestroyWindow(handle_);
    }
}

void Win32ShellWindow::set_title(std::string_view title) {
    ::SetWindowTextW(handle_, platform::widen(title).c_str());
}

RECT Win32ShellWindow::client_area() const {
    RECT area{};
    ::GetClientRect(handle_, &area);
    return area;
}

LRESULT CALLBACK Win32ShellWindow::window_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Win32ShellWindow*>(::GetWindowLongPtrW(handle, GWLP_USERDATA));
    if (window == nullptr) return ::DefWindowProcW(handle, message, wparam, lparam);
    switch (message) {
        case WM_CLOSE:
            // The callback decides; the window is not destroyed here.
            window->loop_.deliver({WindowEventKind::close_requested});
            return 0;
        case WM_MOVE:
            if (window->move_listener_) window->move_listener_();
            return 0;
        case WM_ACTIVATE:
            // Not minimised: hand the focus on at once instead of taking it first.
            if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && window->focus_listener_) {
                window->focus_listener_();
                return 0;
            }
            return ::DefWindowProcW(handle, message, wparam, lparam);
        case WM_SETFOCUS:
            if (window->focus_listener_) window->focus_listener_();
            return 0;
        case WM_DPICHANGED: {
            // The system's suggestion keeps the window's size in logical units on the new monitor.
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(handle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SIZE:
            if (window->resize_listener_) window->resize_listener_();
            window->loop_.deliver({WindowEventKind::resized});
            return 0;
        default:
            return ::DefWindowProcW(handle, message, wparam, lparam);
    }
}

platform::PlatformResult<std::unique_ptr<EventLoop>> create_event_loop() {
    if (platform::current_thread_name() != "main") {
        return std::unexpected("the event loop must be created on the main thread");
    }
    declare_dpi_awareness();
    return std::make_unique<Win32EventLoop>();
}

platform::PlatformResult<std::unique_ptr<Window>> build_window(EventLoop& loop, std::string_view title, const KeptBounds&) {
    // Drag and drop and the clipboard in the webview need OLE on this thread.
    if (const HRESULT result = ::OleInitialize(nullptr); FAILED(result)) {
        return std::unexpected("OleInitialize failed: " + platform::hresult_text(result));
    }
    if (auto registered = register_window_class(&Win32ShellWindow::window_procedure); !registered) {
        return std::unexpected(registered.error());
    }
    auto window = std::make_unique<Win32ShellWindow>(static_cast<Win32EventLoop&>(loop));
    const std::wstring wide_title = platform::widen(title);
    window->handle_ = ::CreateWindowExW(0, WINDOW_CLASS, wide_title.c_str(),
                                        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, INNER_WIDTH, INNER_HEIGHT,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), window.get());
    if (window->handle_ == nullptr) return std::unexpected(last_error_of("CreateWindowExW"));
    // 800 x 600 is a small window at 200 %: the size is the same to the eye on every monitor.
    const int dpi = static_cast<int>(dpi_of(window->handle_));
    set_client_size(window->handle_, ::MulDiv(INNER_WIDTH, dpi, BASE_DPI), ::MulDiv(INNER_HEIGHT, dpi, BASE_DPI));
    ::ShowWindow(window->handle_, SW_SHOWNORMAL);
    ::UpdateWindow(window->handle_);
    return window;
}

void run_event_loop(std::unique_ptr<EventLoop> loop, EventCallback callback) {
    auto& win32_loop = static_cast<Win32EventLoop&>(*loop);
    win32_loop.start(callback);
    MSG message;
    while (!win32_loop.exiting()) {
        // Sleeps in GetMessageW when the callback asked to wait.
        if (win32_loop.control_flow().kind == ControlFlow::Kind::wait) {
            if (::GetMessageW(&message, nullptr, 0, 0) <= 0) break;
        } else if (!::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    win32_loop.deliver({WindowEventKind::loop_ended});
    platform::exit_process(win32_loop.control_flow().exit_code);
}

}  // namespace vorpel::window
