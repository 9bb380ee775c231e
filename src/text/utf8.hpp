#pragma once
// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, at most
// U+10FFFF. The program's one decoder and one encoder.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorpel::text {

struct DecodedCodePoint {
    char32_t code_point;
    std::size_t length;  // bytes taken from the text, 1 to 4
};

// The code point encoded at the start of `text`; nothing when `text` is empty
// or does not start with a well-formed sequence.
std::optional<DecodedCodePoint> decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends the encoding of `code_point`, which must be a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace vorpel::text
