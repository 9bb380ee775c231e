#pragma once
// One WebSocket to one process's inspector, on the window's loop. The toolkit
// implements it (libsoup, WinHTTP); the tests give a scripted fake.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vorpel::hub {

// What a connection tells its owner. The owner may destroy the connection from
// inside any of these calls (the hub lets a finished process go from inside
// `received`); the connection then makes no further call.
struct ConnectionEvents {
    std::function<void()> opened;                         // handshake done
    std::function<void(std::string_view text)> received;  // one text message
    std::function<void(std::string reason)> closed;       // once; after it no event; may destroy the connection
};

class TargetConnection {
public:
    virtual ~TargetConnection() = default;  // closing, no events after
    virtual void send(std::string text) = 0;  // queued until opened
};

using ConnectTarget = std::function<std::unique_ptr<TargetConnection>(const std::string& ws_url, ConnectionEvents)>;

}  // namespace vorpel::hub
