/*
 * Folds A-Z to a-z byte by byte, whatever the locale, so the bytes of multi-byte UTF-8 characters
 * pass through unchanged. The comparisons fold both sides as they go and build no lowered copies.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace vorpel::text {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), fold);
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return fold(x) == fold(y); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace vorpel::text
