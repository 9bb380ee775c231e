#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "discovery/ws_target.hpp"

namespace vorpel::discovery {

// The page the inspector window opens for `ws_target`: the pattern in
// VORPEL_INSPECTOR_FRONTEND with every "{ws}" replaced, or the embedded frontend.
std::string compose_frontend_address(const WsTarget& ws_target);

// The same, with the override given explicitly (nothing: not set or not Unicode).
// The embedded frontend's address carries the target under the query key "wss"
// for a TLS target, "ws" otherwise, with the characters that would end or change
// that value percent-encoded; a pattern gets the target as it is.
std::string compose_frontend_address(const WsTarget& ws_target, const std::optional<std::string>& pattern);

}  // namespace vorpel::discovery
