#pragma once
// Calls that run later on the main thread, from its message dispatching, in
// the order they were posted. For work that must not run inside a WebView2
// event handler (Microsoft forbids nested message loops there: dialogs, the
// shell) and for WinHTTP's notifications, which arrive on the system's threads.

#include <windows.h>

#include <functional>

namespace vorpel::window {

class MainThreadCalls {
public:
    // Creates a message-only window on the calling thread, the main thread.
    MainThreadCalls();
    // Calls still queued are dropped.
    ~MainThreadCalls();
    MainThreadCalls(const MainThreadCalls&) = delete;
    MainThreadCalls& operator=(const MainThreadCalls&) = delete;

    // From any thread. Returns false (and drops the call) when the queue is
    // gone or the system refused the message.
    bool post(std::function<void()> call) const;

private:
    HWND window_ = nullptr;
};

}  // namespace vorpel::window
