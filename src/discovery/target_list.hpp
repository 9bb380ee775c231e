#pragma once
// The inspector's target list, fetched with one HTTP request for "/json" over a
// TCP connection of our own, repeated until it succeeds or the deadline.

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "discovery/http_response.hpp"

namespace vorpel::discovery {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DISCOVERY_TIMEOUT = 5000ms;
inline constexpr std::chrono::milliseconds RETRY_PAUSE = 150ms;
inline constexpr std::chrono::milliseconds READ_TIMEOUT = 3000ms;

// Every fetch starts with HTTP/1.0; a peer that closes without a byte (Chromium's
// DevTools server refuses HTTP/1.0 so) is asked again with HTTP/1.1.
enum class HttpVersion { http_1_0, http_1_1 };

// The request text for `path`, with `address` as the Host header.
std::string target_list_request(std::string_view address, std::string_view path,
                                HttpVersion version = HttpVersion::http_1_0);

struct FetchAttempt {
    base::Result<std::string> body;  // the response body, or why the attempt failed
    bool empty_reply = false;  // the peer closed the connection without sending a byte
};

// One attempt: connect, send, receive, check.
FetchAttempt fetch_once(std::string_view address, std::string_view path, HttpVersion version);

// Repeats fetch_once(address, "/json", …) every RETRY_PAUSE until one succeeds or
// an attempt fails at or after DISCOVERY_TIMEOUT; then that attempt's error.
// After an empty reply the next attempt follows at once with HTTP/1.1, and so
// do all later ones.
base::Result<std::string> fetch_target_list(std::string_view address);

}  // namespace vorpel::discovery
