/*
 * Converts text between UTF-16 and UTF-8 by way of single code points. The two directions treat
 * bad input differently: utf16_to_utf8 gives up with nullopt at the first unpaired surrogate,
 * while utf8_to_utf16 always returns text and puts U+FFFD in place of each byte it cannot use.
 * Validation happens before the append helpers are called, and they check nothing themselves.
 */
#include "platform/utf16.hpp"

#include <cstdint>

namespace vorpel::platform {
namespace {

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // For example, U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out += static_cast<char16_t>(code_point);
    } else {
        // The remaining 20 bits are split into two halves of 10: U+1F600 leaves 0xF600, giving
        // D83D DE00.
        code_point -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (code_point >> 10));
        out += static_cast<char16_t>(0xDC00 | (code_point & 0x3FF));
    }
}

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the well-formed sequence that starts `bytes`, or 0.
std::size_t sequence_length(std::string_view bytes) {
    // Reads the first byte unchecked, so `bytes` must not be empty.
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length;
    // The range allowed for the second byte, narrowed below for certain leads: after E0 and F0 it
    // shuts out overlong forms, after ED the surrogates, and after F4 anything above U+10FFFF. C0
    // and C1 could only start overlong forms and are refused as leads.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (bytes.size() < length) return 0;
    const auto second = static_cast<std::uint8_t>(bytes[1]);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((static_cast<std::uint8_t>(bytes[k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit)) {
            if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) return std::nullopt;
            // The reverse of the split in append_utf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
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

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            out += u'\uFFFD';
            // Drops one byte only, so that decoding resumes at the very next one: E2 82 41 gives
            // U+FFFD twice and then "A".
            text.remove_prefix(1);
            continue;
        }
        const auto lead = static_cast<std::uint8_t>(text[0]);
        // Strips the length marker from the lead; each following byte then adds 6 bits. E2 82 AC
        // runs 0x2, 0x82, 0x20AC.
        char32_t code_point = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (static_cast<std::uint8_t>(text[k]) & 0x3F);
        append_utf16(out, code_point);
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace vorpel::platform
