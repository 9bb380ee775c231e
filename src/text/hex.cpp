/*
 * Reads single hexadecimal digits, and writes a number from its lowest four bits upwards, putting
 * each digit in front of the ones before.
 */
#include "text/hex.hpp"

namespace vorpel::text {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string hex_text(std::uint64_t value, std::size_t width, HexLetters letters) {
    const char* digits = letters == HexLetters::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // Runs once even for zero, which gives "0"; 0x1F with width 4 gives "001F".
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace vorpel::text
