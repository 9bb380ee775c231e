#pragma once
// A WebSocket client on the window's event loop, for talking to debug targets
// beside the page: the platform's own client (libsoup on Linux, WinHTTP on
// Windows), so that no frame codec of ours is involved.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "window/window_shell.hpp"

namespace vorpel::window {

struct WebSocketEvents {
    std::function<void()> opened;                         // the handshake succeeded
    std::function<void(std::string_view text)> received;  // one whole text message
    // Once, after opened or instead of it (the handshake failed); nothing comes
    // after it. The client may be destroyed from inside this callback.
    std::function<void(std::string reason)> closed;
};

class WebSocketClient {
public:
    // Closes the connection; no event comes after this.
    virtual ~WebSocketClient() = default;
    // Sends one text message; queued until the handshake is done, dropped after closed.
    virtual void send(std::string text) = 0;
};

// The largest message a client takes from a target (a heap snapshot's pieces
// are small, but a script's source can be large); a bigger one closes the connection.
inline constexpr std::size_t WEBSOCKET_MESSAGE_LIMIT = 256u << 20;

// Starts connecting to `address` ("ws://host:port/path") without blocking; the
// events come from `loop`, never from inside this call.
std::unique_ptr<WebSocketClient> connect_websocket(EventLoop& loop, const std::string& address, WebSocketEvents events);

}  // namespace vorpel::window
