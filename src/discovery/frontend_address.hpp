#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "discovery/ws_target.hpp"

namespace vorpel::discovery {

// The page the inspector window opens for `ws_target`: the user's `pattern`
// (VORPEL_INSPECTOR_FRONTEND) with every "{ws}" replaced by the target as it is,
// or without one the embedded frontend. Its address carries the target under the
// query key "wss" for a TLS target, "ws" otherwise, with the characters that
// would end or change that value percent-encoded.
//
// The embedded frontend has two entries: the JavaScript-only one for V8 hosts
// (node, deno), and the full one (Elements, Network, …) for a Chromium page.
enum class FrontendEntry { javascript_only, full };
std::string compose_frontend_address(const WsTarget& ws_target, const std::optional<std::string>& pattern,
                                     FrontendEntry entry = FrontendEntry::javascript_only);

}  // namespace vorpel::discovery
