#pragma once
// The debug target as the frontend address needs it: its WebSocket address.

#include <string>
#include <string_view>

namespace vorpel::discovery {

struct WsTarget {
    std::string target;   // the address without its "ws://" or "wss://"
    bool secure = false;  // it began with "wss://": the frontend must connect with TLS
    bool operator==(const WsTarget&) const = default;
};

// `url` with one leading "ws://" or "wss://" removed.
WsTarget strip_ws_scheme(std::string_view url);

}  // namespace vorpel::discovery
