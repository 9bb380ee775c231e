#pragma once
// A read-only IStream over bytes in static storage, so that a response body
// reaches the webview without being copied.

#include <objidl.h>

#include <cstddef>
#include <span>

namespace vorpel::window {

// A new stream (one reference, the caller's) reading `bytes` from the start.
IStream* make_static_stream(std::span<const std::byte> bytes);

}  // namespace vorpel::window
