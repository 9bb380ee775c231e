#pragma once
// The inspector's target list, fetched with one HTTP request for "/json" over a
// TCP connection of our own, repeated until it succeeds or the deadline. This
// is the blocking driver of TargetListFetch: it waits on the socket itself.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "discovery/target_list_fetch.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DISCOVERY_TIMEOUT = 5000ms;
inline constexpr std::chrono::milliseconds RETRY_PAUSE = 150ms;
// Bounds each single wait for response bytes, not the whole response.
inline constexpr std::chrono::milliseconds READ_TIMEOUT = 3000ms;

// One attempt of `fetch`: resolve `address`, connect, send, receive, check.
FetchOutcome fetch_once(TargetListFetch& fetch, std::string_view address);
// The same over `endpoints`, resolved before.
FetchOutcome fetch_once(TargetListFetch& fetch, std::vector<platform::IpEndpoint> endpoints);

struct TargetListReply {
    std::string body;
    // What the address resolved to for the attempt that succeeded, so that a
    // later check need not ask the resolver again.
    std::vector<platform::IpEndpoint> endpoints;
    HttpVersion version = HttpVersion::http_1_0;  // the version the inspector answered
};

// Repeats fetch_once for "/json" every RETRY_PAUSE until one succeeds or an
// attempt fails at or after DISCOVERY_TIMEOUT; then that attempt's error.
// After an empty reply the next attempt follows at once with HTTP/1.1, and so
// do all later ones.
base::Result<TargetListReply> fetch_target_list(std::string_view address);

}  // namespace vorpel::discovery
