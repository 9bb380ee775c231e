#pragma once
// The system's wide text (UTF-16 in wchar_t) and the program's UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace vorpel::platform {

// `text` in UTF-8; nothing when it holds an unpaired surrogate.
std::optional<std::string> narrow(std::wstring_view text);

// `text` as wide characters; an invalid byte becomes U+FFFD.
std::wstring widen(std::string_view text);

}  // namespace vorpel::platform
