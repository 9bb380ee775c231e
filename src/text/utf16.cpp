/*
 * Converts between UTF-16 and UTF-8 one code point at a time, leaving the UTF-8 side to
 * decode_utf8 and append_utf8. The two functions that read UTF-16 pair surrogates alike and differ
 * only at an unpaired one: the strict one gives up the whole text, the lossy one writes a
 * replacement and goes on.
 */
#include "text/utf16.hpp"

#include "text/utf8.hpp"

namespace vorpel::text {
namespace {

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out += static_cast<char16_t>(code_point);
    } else {
        // U+1F600 less 0x10000 is 0xF600: its top ten bits give 0xD83D, its low ten 0xDE00.
        code_point -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (code_point >> 10));
        out += static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
    }
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit)) {
            if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) return std::nullopt;
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is
            // U+1F600.
            const char32_t code_point = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            append_utf8(out, code_point);
            ++i;
        } else if (is_low_surrogate(unit)) {
            return std::nullopt;
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, U'\uFFFD');
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = decode_utf8(text);
        if (!decoded) {
            out += u'\uFFFD';
            // Only one byte is skipped, so a character that starts right after a broken sequence
            // is still read.
            text.remove_prefix(1);
            continue;
        }
        append_utf16(out, decoded->code_point);
        text.remove_prefix(decoded->length);
    }
    return out;
}

}  // namespace vorpel::text
