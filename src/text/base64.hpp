#pragma once
// Base64 (RFC 4648, the standard alphabet, with padding).

#include <optional>
#include <string>
#include <string_view>

namespace vorpel::text {

std::string base64_encode(std::string_view bytes);

// The bytes `text` encodes; nothing when it is not base64 (whitespace is not allowed).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vorpel::text
