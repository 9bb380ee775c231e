#pragma once
// The custom scheme the embedded frontend is served under. The built-in
// frontend address names it as its host label (devtools.localhost); the
// inspector window registers it with the webview.

#include <string_view>

namespace vorpel::base {

inline constexpr std::string_view FRONTEND_SCHEME = "devtools";

}  // namespace vorpel::base
