// WebSocket clients over WinHTTP. Each connection has a thread of its own that
// makes the handshake and then waits in WinHttpWebSocketReceive; what it hears
// is handed to the main thread, so the events come from the window's loop.
// Sends are made on the main thread (WinHTTP takes one send and one receive
// at a time, on different threads). The state is shared with the thread,
// which lets go of it once the client is gone and the receive has failed.

#include "window/websocket_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win32/wide_text.hpp"
#include "window/win32/main_thread_calls.hpp"
#include "window/win32/winhttp_api.hpp"

namespace vorpel::window {
namespace {

std::string error_text(const char* call, DWORD code) {
    return std::string(call) + " failed (os error " + std::to_string(code) + ")";
}

// What the main thread and the connection's thread share.
struct Link {
    explicit Link(WebSocketEvents events_) : events(std::move(events_)) {}

    // Main thread only.
    WebSocketEvents events;
    std::deque<std::string> queued;  // sent before the handshake was done
    bool opened = false;
    bool closed_reported = false;
    bool client_gone = false;

    // Both threads.
    std::mutex mutex;
    HINTERNET session = nullptr;
    HINTERNET socket = nullptr;  // set by the thread once the handshake is done
    std::atomic<bool> stopping = false;

    void report_closed(std::string reason) {
        if (closed_reported || client_gone) return;
        closed_reported = true;
        auto closed = std::move(events.closed);
        if (closed) closed(std::move(reason));  // may destroy the client
    }

    void send_now(const WinHttp& api, std::string& text) {
        std::lock_guard lock(mutex);
        if (socket == nullptr) return;
        api.websocket_send(socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, text.data(), static_cast<DWORD>(text.size()));
    }

    // Wakes the thread from its receive; the handles are closed by the thread.
    void stop(const WinHttp& api) {
        stopping = true;
        std::lock_guard lock(mutex);
        if (socket != nullptr) {
            api.websocket_close(socket, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
        } else if (session != nullptr) {
            api.close_handle(session);  // fails a handshake under way
            session = nullptr;
        }
    }
};

const MainThreadCalls& main_thread() {
    // Made by the first connection, on the main thread, where the loop runs.
    static const MainThreadCalls calls;
    return calls;
}

// The handshake, then every message until the connection ends; on the connection's thread.
void run_connection(std::shared_ptr<Link> link, const WinHttp& api, std::wstring address) {
    const MainThreadCalls& calls = main_thread();
    const auto closed = [&](std::string reason) {
        calls.post([link, reason = std::move(reason)]() mutable { link->report_closed(std::move(reason)); });
    };
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    // WinHTTP knows http and https only; the handshake is an HTTP request.
    if (address.starts_with(L"ws://")) address.replace(0, 2, L"http");
    else if (address.starts_with(L"wss://")) address.replace(0, 3, L"https");
    if (!api.crack_url(address.c_str(), 0, 0, &parts)) return closed("not a WebSocket address");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    HINTERNET session = api.open(L"vorpel_inspector", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) return closed(error_text("WinHttpOpen", ::GetLastError()));
    {
        std::lock_guard lock(link->mutex);
        if (link->stopping) {
            api.close_handle(session);
            return;
        }
        link->session = session;
    }
    std::string failure;
    HINTERNET connection = api.connect(session, host.c_str(), parts.nPort, 0);
    HINTERNET request = connection != nullptr
                            ? api.open_request(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                            : nullptr;
    HINTERNET socket = nullptr;
    if (request == nullptr) {
        failure = error_text(connection == nullptr ? "WinHttpConnect" : "WinHttpOpenRequest", ::GetLastError());
    } else if (!api.set_option(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
               !api.send_request(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
               !api.receive_response(request, nullptr)) {
        failure = "cannot connect: " + error_text("the WebSocket handshake", ::GetLastError());
    } else {
        socket = api.websocket_complete_upgrade(request, 0);
        if (socket == nullptr) failure = "cannot connect: " + error_text("WinHttpWebSocketCompleteUpgrade", ::GetLastError());
    }
    if (request != nullptr) api.close_handle(request);

    if (socket != nullptr) {
        {
            std::lock_guard lock(link->mutex);
            if (!link->stopping) link->socket = socket;
        }
        if (link->socket != nullptr) {
            calls.post([link, &api] {
                link->opened = true;
                while (!link->queued.empty()) {
                    link->send_now(api, link->queued.front());
                    link->queued.pop_front();
                }
                if (!link->client_gone && link->events.opened) link->events.opened();
            });
            std::string message;
            std::string buffer(64 * 1024, '\0');
            for (;;) {
                DWORD got = 0;
                WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
                const DWORD result = api.websocket_receive(socket, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &type);
                if (result != NO_ERROR) {
                    failure = link->stopping ? std::string() : error_text("WinHttpWebSocketReceive", result);
                    break;
                }
                if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
                    failure = "closed by the target";
                    break;
                }
                message.append(buffer.data(), got);
                if (message.size() > WEBSOCKET_MESSAGE_LIMIT) {
                    failure = "a message larger than the limit";
                    break;
                }
                if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
                    calls.post([link, text = std::move(message)] {
                        if (!link->client_gone && !link->closed_reported && link->events.received) link->events.received(text);
                    });
                    message.clear();
                } else if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE) {
                    message.clear();
                }
            }
            std::lock_guard lock(link->mutex);
            link->socket = nullptr;
        }
        api.close_handle(socket);
    }
    if (connection != nullptr) api.close_handle(connection);
    {
        std::lock_guard lock(link->mutex);
        if (link->session != nullptr) api.close_handle(link->session);
        link->session = nullptr;
    }
    closed(failure.empty() ? std::string("closed") : failure);
}

class WinHttpWebSocketClient final : public WebSocketClient {
public:
    explicit WinHttpWebSocketClient(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    ~WinHttpWebSocketClient() override {
        link_->client_gone = true;
        if (const auto& api = winhttp_api()) link_->stop(*api);
    }
    WinHttpWebSocketClient(const WinHttpWebSocketClient&) = delete;
    WinHttpWebSocketClient& operator=(const WinHttpWebSocketClient&) = delete;

    void send(std::string text) override {
        if (link_->closed_reported) return;
        if (!link_->opened) {
            link_->queued.push_back(std::move(text));
        } else if (const auto& api = winhttp_api()) {
            link_->send_now(*api, text);
        }
    }

private:
    std::shared_ptr<Link> link_;
};

}  // namespace

std::unique_ptr<WebSocketClient> connect_websocket(EventLoop&, const std::string& address, WebSocketEvents events) {
    auto link = std::make_shared<Link>(std::move(events));
    const MainThreadCalls& calls = main_thread();
    const auto& api = winhttp_api();
    if (!api) {
        calls.post([link, reason = api.error()] { link->report_closed(reason); });
    } else {
        std::thread(run_connection, link, std::cref(*api), platform::widen(address)).detach();
    }
    return std::make_unique<WinHttpWebSocketClient>(link);
}

}  // namespace vorpel::window
