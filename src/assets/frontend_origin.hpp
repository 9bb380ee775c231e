#pragma once
// The custom scheme the embedded frontend is served under, and its two
// spellings. The frontend address names the scheme as a host label
// (http://devtools.localhost/…), the spelling WebView2 can route; WebKitGTK
// serves a custom scheme only as devtools://localhost/…. The hosts turn one into
// the other, so that the scheme handler sees devtools://localhost/… on both.

#include <optional>
#include <string>
#include <string_view>

namespace vorpel::assets {

inline constexpr std::string_view FRONTEND_SCHEME = "devtools";
inline constexpr std::string_view FRONTEND_HTTP_ORIGIN = "http://devtools.localhost";
inline constexpr std::string_view FRONTEND_SCHEME_ORIGIN = "devtools://localhost";

// "http://{scheme}.": how every address under `scheme` begins in the http spelling.
std::string http_spelling_prefix(std::string_view scheme);

// "http://{scheme}.{rest}" as "{scheme}://{rest}"; nothing for an address that
// does not begin in the http spelling of `scheme`.
std::optional<std::string> to_scheme_spelling(std::string_view address, std::string_view scheme);

// "{scheme}://{rest}" as "http://{scheme}.{rest}"; nothing for an address that
// does not begin with "{scheme}://".
std::optional<std::string> to_http_spelling(std::string_view address, std::string_view scheme);

}  // namespace vorpel::assets
