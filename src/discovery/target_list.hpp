#pragma once
// The inspector's target list, fetched with one HTTP/1.0 request for "/json"
// over a TCP connection of our own, repeated until it succeeds or the deadline.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vorpel {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DISCOVERY_TIMEOUT = 5000ms;
inline constexpr std::chrono::milliseconds RETRY_PAUSE = 150ms;
inline constexpr std::chrono::milliseconds READ_TIMEOUT = 3000ms;
// A peer that never stops sending must not exhaust memory.
inline constexpr std::size_t MAX_RESPONSE_SIZE = 16 * 1024 * 1024;

// The request text for `path`, with `address` as the Host header.
std::string target_list_request(std::string_view address, std::string_view path);

// One attempt: connect, send, receive, check. Returns the response body.
Result<std::string> fetch_once(std::string_view address, std::string_view path);

// Repeats fetch_once(address, "/json") every RETRY_PAUSE until one succeeds or
// an attempt fails at or after DISCOVERY_TIMEOUT; then that attempt's error.
Result<std::string> fetch_target_list(std::string_view address);

}  // namespace vorpel
