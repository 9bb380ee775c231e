#pragma once
// A language tag for the webview from the locale's name.

#include <string>
#include <string_view>

namespace vorpel::window {

inline constexpr std::string_view FALLBACK_LANGUAGE = "en-US";

// "de_DE.UTF-8@euro" → "de-DE", "fr" → "fr", "pt_BR" → "pt-BR". A name that
// is not language[_REGION] (C, POSIX, C.UTF-8, empty, anything odd) gives
// FALLBACK_LANGUAGE: a web page must never be handed an invalid tag.
std::string language_tag_from_locale(std::string_view locale);

}  // namespace vorpel::window
