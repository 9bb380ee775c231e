/*
 * Runs functions later on the thread that owns a message-only window. post() moves each function
 * to the heap and passes its address in a RUN_CALL message; the window procedure takes it back
 * during dispatching, runs it and frees it. Ownership travels with the message, so a queued one
 * that is never dispatched has to be freed by the destructor.
 */
#include "window/win32/main_thread_calls.hpp"

#include <memory>
#include <utility>

namespace vorpel::window {
namespace {

constexpr wchar_t CALLS_WINDOW_CLASS[] = L"vorpel_inspector_main_thread_calls";
constexpr UINT RUN_CALL = WM_APP + 2;

using Call = std::function<void()>;

LRESULT CALLBACK calls_procedure(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != RUN_CALL) return ::DefWindowProcW(handle, message, wparam, lparam);
    // Taken before it runs: the call may show a dialog, whose loop runs later calls meanwhile.
    const std::unique_ptr<Call> call(reinterpret_cast<Call*>(lparam));
    (*call)();
    return 0;
}

void register_class_once() {
    // The static registers the class once per process, however many objects are made; registering
    // the same name again would fail.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &calls_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = CALLS_WINDOW_CLASS;
        return ::RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

}  // namespace

MainThreadCalls::MainThreadCalls() {
    register_class_once();
    window_ = ::CreateWindowExW(0, CALLS_WINDOW_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
}

MainThreadCalls::~MainThreadCalls() {
    if (window_ == nullptr) return;
    // DestroyWindow discards queued messages without freeing their calls, so the queue is emptied
    // first. PeekMessageW sees only the calling thread's queue: destruction belongs on the thread
    // that created the window.
    MSG message;
    while (::PeekMessageW(&message, window_, RUN_CALL, RUN_CALL, PM_REMOVE)) delete reinterpret_cast<Call*>(message.lParam);
    ::DestroyWindow(window_);
}

bool MainThreadCalls::post(std::function<void()> call) const {
    if (window_ == nullptr) return false;
    auto owned = std::make_unique<Call>(std::move(call));
    if (!::PostMessageW(window_, RUN_CALL, 0, reinterpret_cast<LPARAM>(owned.get()))) return false;
    owned.release();  // the window procedure owns it now
    return true;
}

}  // namespace vorpel::window
