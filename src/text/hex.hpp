#pragma once
// Hexadecimal digits, read and written.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorpel::text {

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other character.
int hex_digit_value(char c);

enum class HexLetters { upper, lower };

// `value` in hexadecimal, padded with zeros to at least `width` digits.
std::string hex_text(std::uint64_t value, std::size_t width, HexLetters letters = HexLetters::upper);

}  // namespace vorpel::text
