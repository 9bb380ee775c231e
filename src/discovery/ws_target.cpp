/*
 * Splits a WebSocket URL into bare address and TLS flag.
 */
#include "discovery/ws_target.hpp"

namespace vorpel::discovery {

WsTarget strip_ws_scheme(std::string_view url) {
    if (url.starts_with("ws://")) return {std::string(url.substr(5)), false};
    if (url.starts_with("wss://")) return {std::string(url.substr(6)), true};
    return {std::string(url), false};
}

}  // namespace vorpel::discovery
