#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vorpel {

// The page the inspector window opens for `ws_target`: the pattern in
// VORPEL_INSPECTOR_FRONTEND with every "{ws}" replaced, or the embedded frontend.
std::string compose_frontend_address(std::string_view ws_target);

// The same, with the override given explicitly (nothing: not set or not Unicode).
std::string compose_frontend_address(std::string_view ws_target, const std::optional<std::string>& pattern);

}  // namespace vorpel
