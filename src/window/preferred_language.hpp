#pragma once
// A language tag for the webview from the locale's name. Header-only so that
// the toolkit layer can use it.

#include <string>
#include <string_view>

namespace vorpel {

inline constexpr std::string_view FALLBACK_LANGUAGE = "en-US";

// "de_DE.UTF-8@euro" → "de-DE", "fr" → "fr", "pt_BR" → "pt-BR". A name that
// is not language[_REGION] (C, POSIX, C.UTF-8, empty, anything odd) gives
// FALLBACK_LANGUAGE: a web page must never be handed an invalid tag.
inline std::string language_tag_from_locale(std::string_view locale) {
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto all = [](std::string_view text, auto predicate) {
        for (char c : text) {
            if (!predicate(c)) return false;
        }
        return true;
    };

    locale = locale.substr(0, locale.find_first_of(".@"));
    const std::string_view language = locale.substr(0, locale.find('_'));
    const bool has_region = language.size() < locale.size();
    const std::string_view region = has_region ? locale.substr(language.size() + 1) : std::string_view();

    const bool language_ok = (language.size() == 2 || language.size() == 3) && all(language, is_alpha);
    const bool region_ok = !has_region || (region.size() == 2 && all(region, is_alpha)) ||
                           (region.size() == 3 && all(region, is_digit));
    if (!language_ok || !region_ok) return std::string(FALLBACK_LANGUAGE);

    std::string tag;
    for (char c : language) tag += static_cast<char>(c | 0x20);  // lower case
    if (has_region) {
        tag += '-';
        for (char c : region) tag += is_alpha(c) ? static_cast<char>(c & ~0x20) : c;  // upper case
    }
    return tag;
}

}  // namespace vorpel
