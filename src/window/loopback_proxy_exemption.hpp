#pragma once
// Loopback addresses never go through a proxy. A browser bypasses one for
// them by itself; WebKitGTK and libsoup take the environment's proxy for
// every host not listed in no_proxy, 127.0.0.1 included, so that a user with
// http_proxy set and no no_proxy would see the frontend's WebSocket to a local
// inspector (and the hub's) sent to the proxy, and nothing ever attach.

#include <string>
#include <string_view>

namespace vorpel::window {

// `no_proxy` with 127.0.0.1, localhost and ::1 added where it does not name
// them already (comma-separated, spaces and case aside); "*" stays as it is.
std::string with_loopback_exempt(std::string_view no_proxy);

}  // namespace vorpel::window
