/*
 * Cuts a locale name into language and region, checks both against the shapes a tag allows, and
 * only then joins them with a hyphen in the usual case.
 */
#include "window/preferred_language.hpp"

namespace vorpel::window {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

template <class Predicate>
bool all_of(std::string_view text, Predicate predicate) {
    for (char c : text) {
        if (!predicate(c)) return false;
    }
    return true;
}

}  // namespace

std::string language_tag_from_locale(std::string_view locale) {
    // Without a match the position is npos and the whole name stays. "C.UTF-8" leaves "C", which
    // is too short for a language.
    locale = locale.substr(0, locale.find_first_of(".@"));
    const std::string_view language = locale.substr(0, locale.find('_'));
    // "de_" counts as having a region, an empty one, which the check below refuses.
    const bool has_region = language.size() < locale.size();
    const std::string_view region = has_region ? locale.substr(language.size() + 1) : std::string_view();

    const bool language_ok = (language.size() == 2 || language.size() == 3) && all_of(language, is_alpha);
    // Two letters or three digits: "es_419" gives "es-419".
    const bool region_ok = !has_region || (region.size() == 2 && all_of(region, is_alpha)) ||
                           (region.size() == 3 && all_of(region, is_digit));
    if (!language_ok || !region_ok) return std::string(FALLBACK_LANGUAGE);

    std::string tag;
    // Setting this bit lowers ASCII letters only, which language_ok has made certain.
    for (char c : language) tag += static_cast<char>(c | 0x20);  // lower case
    if (has_region) {
        tag += '-';
        for (char c : region) tag += is_alpha(c) ? static_cast<char>(c & ~0x20) : c;  // upper case
    }
    return tag;
}

}  // namespace vorpel::window
