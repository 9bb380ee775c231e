/*
 * Runs is_valid_utf8 from base/utf8.hpp over a table of byte strings, well-formed and malformed,
 * each paired with the expected verdict.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel {
namespace {

TEST(Utf8, Validation) {
    // The malformed rows each break a different rule, so a failing row points to the missing
    // check. For instance, C0 AF carries the value 0x2F, which fits in one byte and so must not
    // take two.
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

}  // namespace
}  // namespace vorpel
