#pragma once
// UTF-8 <-> UTF-16 for the Windows APIs, which take and give wide text.
// Portable, so that the conversions are tested on every platform.

#include <optional>
#include <string>
#include <string_view>

namespace vorpel::text {

// Nothing when `text` holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// The same, with each unpaired surrogate written as U+FFFD (for names the
// system gives, which need not be valid UTF-16).
std::string utf16_to_utf8_lossy(std::u16string_view text);

// `text` is expected to be valid UTF-8; an invalid byte becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace vorpel::text
