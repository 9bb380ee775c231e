/*
 * Checks that JSON writing produces exact text, and that a finite number survives being written
 * and parsed again. String escaping is tested alone through a table; whole values are tested by
 * building an object, writing it and reading it back.
 */
#include "json/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vorpel::json {
namespace {

TEST(JsonWriter, StringsAreSafeInJsonAndInScripts) {
    struct Case {
        std::string_view text;
        std::string_view written;
    };
    // The row with a zero byte gives its length, 5, since a view made from the bare literal would
    // end at that byte.
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
        {"\u00e9\u20ac\U0001F600", "\"\u00e9\u20ac\U0001F600\""},
        // Line separators end a script statement: escaped.
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        // Bytes that are not UTF-8 become U+FFFD, one each.
        {"a\xff\xc3", "\"a\uFFFD\uFFFD\""},
        {std::string_view("nul\0x", 5), R"("nul\u0000x")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(c.text), c.written) << c.text;
}

TEST(JsonWriter, ValuesReadBackAsTheyWere) {
    Object object;
    object.emplace("zoom", Value(1.1));
    object.emplace("id", Value(42.0));
    object.emplace("list", Value(Array{Value(true), Value(), Value(std::string("x"))}));
    // JSON has no notation for NaN, so it is written as null and does not come back as a number.
    object.emplace("bad", Value(std::nan("")));
    const std::string text = write(Value(std::move(object)));
    EXPECT_EQ(text, R"({"bad":null,"id":42,"list":[true,null,"x"],"zoom":1.1})");
    const auto parsed = parse(text);
    ASSERT_TRUE(parsed);
    // Exact equality is intended: the written digits must lead back to the same double.
    EXPECT_EQ(parsed->member("zoom")->as_number(), 1.1);
    EXPECT_EQ(write(Value(1e300)), "1e+300");
    EXPECT_EQ(write(Value(-0.25)), "-0.25");
}

}  // namespace
}  // namespace vorpel::json
