/*
 * Decodes, checks and writes UTF-8. The rules for a well-formed sequence are in decode_utf8;
 * is_valid_utf8 walks the text with it, moving on by the length it reports. append_utf8 picks the
 * length from the size of the code point and does not check the value.
 */
#include "text/utf8.hpp"

#include <cstdint>

namespace vorpel::text {

std::optional<DecodedCodePoint> decode_utf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80) return DecodedCodePoint{lead, 1};
    std::size_t length;
    char32_t code_point;
    // Narrowing this range for four lead bytes is enough to refuse every ill-formed value: 0xED
    // 0xA0 would begin U+D800, so after 0xED the second byte stops at 0x9F.
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms of
    // ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    // Must come before the reads below, which rely on all `length` bytes being there.
    if (text.size() < length) return std::nullopt;
    const auto second = static_cast<std::uint8_t>(text[1]);
    if (second < low || second > high) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: 0xE2 0x82 0xAC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    return DecodedCodePoint{code_point, length};
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        // Responses are mostly ASCII: take it without a call.
        if (static_cast<std::uint8_t>(text[0]) < 0x80) {
            text.remove_prefix(1);
            continue;
        }
        const auto decoded = decode_utf8(text);
        if (!decoded) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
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

}  // namespace vorpel::text
