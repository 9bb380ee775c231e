#pragma once
// HTTP and HTTPS fetches over WinHTTP in its asynchronous mode. WinHTTP calls
// back on threads of the system's; every notification is handed to the main
// thread first, so the observer hears everything there, in order. winhttp.dll
// is loaded with the first fetch: runs that fetch nothing do not pay for it.

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <string>

#include "embedder/host_services.hpp"
#include "window/win32/main_thread_calls.hpp"

namespace vorpel::window {

struct WinHttp;

class HttpSession {
public:
    // `calls` takes the notifications to the main thread and must outlive the session.
    explicit HttpSession(const MainThreadCalls& calls);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Starts a GET of `address` and returns at once. The observer hears of it
    // from the main thread's dispatching, never from within this call; it is
    // kept until it has been told finished().
    void fetch(const std::string& address, const embedder::HeaderList& headers,
               std::shared_ptr<embedder::HttpFetchObserver> observer);

private:
    // The session, opened on first use; or why there is none.
    std::string open();

    const MainThreadCalls& calls_;
    const WinHttp* api_ = nullptr;
    HINTERNET session_ = nullptr;
};

}  // namespace vorpel::window
