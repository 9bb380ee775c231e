/*
 * Checks the text helpers: UTF-8 validation, decoding and encoding, hex digits and numbers, and
 * conversion between UTF-16 and UTF-8. Larger cases sit in tables of input and expected result,
 * and a loop runs each row under SCOPED_TRACE so that a failure names its row. The two directions
 * of a conversion share one table, which makes each row a round trip. Malformed input has tests of
 * its own, since the functions answer it differently: false, an empty optional or U+FFFD.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/hex.hpp"
#include "text/utf16.hpp"
#include "text/utf8.hpp"

namespace vorpel::text {
namespace {

TEST(Utf8, Validation) {
    // The last row passes its length, 6, because a string built from the bare literal would stop
    // at the NUL and test only "nul".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii", true},
        {"vorpel \xe2\x80\x94 script", true},      // U+2014
        {"\xf0\x9f\x98\x80", true},                // U+1F600
        {"\xf4\x8f\xbf\xbf", true},                // U+10FFFF
        {"\xff", false},
        {"\x80", false},                           // stray continuation
        {"\xc0\xaf", false},                       // overlong '/'
        {"\xe0\x80\xaf", false},                   // overlong
        {"\xed\xa0\x80", false},                   // surrogate D800
        {"\xf4\x90\x80\x80", false},               // above U+10FFFF
        {"\xe2\x80", false},                       // cut short
        {"ok\xe2\x28\xa1", false},                 // bad continuation
        {std::string("nul\0ok", 6), true},
    };
    for (const auto& [text, valid] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(is_valid_utf8(text), valid);
    }
}

// Every boundary of the encoding, both ways.
TEST(Utf8, DecodesAndEncodesEachLength) {
    // Each length appears with its lowest and highest code point; 0xD7FF and 0xE000 lie on either
    // side of the surrogates. For example 0x7FF is eleven one bits, split 5 and 6: 0xC0|0x1F =
    // 0xDF, 0x80|0x3F = 0xBF.
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'\0', std::string(1, '\0')}, {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},          {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},     {0xD7FF, "\xed\x9f\xbf"}, {0xE000, "\xee\x80\x80"}, {0xFFFD, "\xef\xbf\xbd"},
        {0x10000, "\xf0\x90\x80\x80"}, {0x10FFFF, "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& [code_point, bytes] : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(code_point));
        std::string encoded;
        append_utf8(encoded, code_point);
        EXPECT_EQ(encoded, bytes);
        // The tail shows that decoding stops after one code point: for U+0800 the length must be
        // 3, not 7.
        const auto decoded = decode_utf8(bytes + "tail");
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->code_point, code_point);
        EXPECT_EQ(decoded->length, bytes.size());
    }
}

TEST(Utf8, DecodesNothingFromAMalformedStart) {
    // The empty string is valid UTF-8 yet holds no code point to decode, so it belongs here too.
    for (const std::string text : {"", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x80", "\xe2\x28\xa1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(decode_utf8(text).has_value());
    }
}

TEST(Hex, DigitValues) {
    // The rejected characters include the direct neighbours of the accepted ranges, such as '/'
    // before '0' and ':' after '9', to catch a bound that is off by one.
    const std::vector<std::pair<char, int>> cases = {
        {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1},
    };
    for (const auto& [c, value] : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(hex_digit_value(c), value);
    }
}

TEST(Hex, Text) {
    // The second argument is a minimum width: 0xA at 2 gains a zero, while 0xDEADBEEF at 1 keeps
    // all eight digits.
    EXPECT_EQ(hex_text(0, 1), "0");
    EXPECT_EQ(hex_text(0x26, 2), "26");
    EXPECT_EQ(hex_text(0xA, 2), "0A");
    EXPECT_EQ(hex_text(0x80070002, 8), "80070002");
    EXPECT_EQ(hex_text(0x5, 8), "00000005");
    EXPECT_EQ(hex_text(0xDEADBEEF, 1, HexLetters::lower), "deadbeef");
    EXPECT_EQ(hex_text(UINT64_MAX, 1), "FFFFFFFFFFFFFFFF");
}

TEST(Utf16, ConvertsBothWays) {
    const std::vector<std::pair<std::u16string, std::string>> cases = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u2014", "\xe2\x80\x94"},
        {u"\uffff", "\xef\xbf\xbf"},
        {u"\xD800\xDC00", "\xf0\x90\x80\x80"},
        {u"\xDBFF\xDFFF", "\xf4\x8f\xbf\xbf"},
        {u"vorpel \u2014 script inspector", "vorpel \xe2\x80\x94 script inspector"},
    };
    for (const auto& [wide, narrow] : cases) {
        SCOPED_TRACE(narrow);
        EXPECT_EQ(utf16_to_utf8(wide), narrow);
        EXPECT_EQ(utf8_to_utf16(narrow), wide);
    }
}

TEST(Utf16, AnUnpairedSurrogateIsNotText) {
    // The literal is split before "a" because a hex escape would otherwise swallow that letter as
    // another digit.
    for (const std::u16string& text : {std::u16string(u"\xD800"), std::u16string(u"a\xDC00"), std::u16string(u"\xD800" u"a"),
                                       std::u16string(u"\xDC00\xD800"), std::u16string(u"ok\xD83D")}) {
        EXPECT_EQ(utf16_to_utf8(text), std::nullopt);
    }
}

TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    // One replacement per byte, even though E2 80 is a correct beginning of a longer sequence.
    EXPECT_EQ(utf8_to_utf16("\xe2\x80"), u"\uFFFD\uFFFD");            // cut short
}

}  // namespace
}  // namespace vorpel::text
