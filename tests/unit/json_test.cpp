/*
 * Checks a JSON parser from the outside, by feeding it text and comparing what comes back. The
 * main route parses a text, renders the tree as compact JSON behind a fixed prefix or the failure
 * as its message, and compares that string with a table row. The wording, line and column of a
 * refusal are therefore part of what is pinned down. Other checks walk the parsed tree directly,
 * for nesting depth, decoded string bytes and member lookup. The tests share no state, so they can
 * run in any order.
 */
#include "json/json.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace vorpel::json {
namespace {

// Writes a value back as compact JSON: object members in name order, numbers in
// their shortest exact form, control bytes in strings as \u00XX.
std::string dump(const Value& value) {
    // Each accessor is used only after its own kind has been confirmed. Objects have no check of
    // their own: they are whatever is left at the end, so a new kind of value needs its branch
    // before that point.
    if (value.is_null()) return "null";
    if (value.is_bool()) return value.as_bool() ? "true" : "false";
    if (value.is_number()) {
        // The shortest exact form of a double takes at most 24 characters, as in
        // -1.7976931348623157e+308, so the buffer cannot run out and the error code is not
        // consulted.
        char buffer[64];
        // Without a format argument to_chars picks the shorter of plain and exponent notation,
        // plain on a tie: 1E3 comes back as 1000, while a 30-digit integer comes back as
        // 1.2345678901234568e+29. The sign of a negative zero is kept.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.as_number());
        // to_chars writes no terminating zero, so the length has to come from the end pointer.
        return std::string(buffer, result.ptr);
    }
    if (value.is_string()) {
        std::string out = "\"";
        for (char c : value.as_string()) {
            // A slash is left bare, which is why an escaped slash in the input comes back without
            // its backslash.
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                // Bytes from 0x7F up are copied as they are, so both UTF-8 sequences and malformed
                // bytes can be compared exactly.
                out += c;
            }
        }
        return out + "\"";
    }
    std::string out;
    if (value.is_array()) {
        // An empty result doubles as the sign that no element has been written yet. This works
        // because no value renders as empty text; even an empty string yields its two quotes.
        for (const Value& element : value.as_array()) out += (out.empty() ? "" : ",") + dump(element);
        return "[" + out + "]";
    }
    for (const auto& [name, member] : value.as_object()) {
        // The name is wrapped in a string value so that it gets the same quoting and escaping as
        // any other string.
        out += (out.empty() ? "" : ",") + dump(Value(name)) + ":" + dump(member);
    }
    return "{" + out + "}";
}

std::string report(std::string_view text) {
    // Holds either the tree or the error, and the next line reads just the one that is present.
    // The prefix on success keeps a parsed document from ever matching a row that expects an
    // error.
    const auto parsed = parse(text);
    return parsed ? "parsed: " + dump(*parsed) : parsed.error().to_string();
}

TEST(JsonParse, ValidDocuments) {
    // Each row pairs an input with its rendering, so it tests decoding and not mere acceptance. A
    // surrogate pair is joined as 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 - 0xDC00) =
    // 0x1F600, which then appears as four UTF-8 bytes. A huge exponent on a zero mantissa must
    // still give 0 and not a range error.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Literals and whitespace around the value.
        {"null", "null"},
        {" true ", "true"},
        {"\t\r\n false\n", "false"},
        // Numbers.
        {"0", "0"},
        {"-0", "-0"},
        {"123", "123"},
        {"-12.5e2", "-1250"},
        {"1E3", "1000"},
        {"1e+2", "100"},
        {"2.5E-3", "0.0025"},
        {"0.5", "0.5"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"5e-324", "5e-324"},
        {"1e-400", "0"},      // too small for a double: rounds to zero
        {"-1e-400", "-0"},
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"0e999999999999999999", "0"},
        // Strings and their escapes.
        {R"("")", R"("")"},
        {R"("plain text")", R"("plain text")"},
        {R"("q\"b\\s\/")", R"("q\"b\\s/")"},
        {R"("\b\f\n\r\t")", R"("\u0008\u000c\u000a\u000d\u0009")"},
        {R"("\u0041\u00e9\u20AC")", "\"A\xc3\xa9\xe2\x82\xac\""},
        {R"("\u0000")", R"("\u0000")"},
        {R"("\uD83D\uDE00")", "\"\xf0\x9f\x98\x80\""},  // U+1F600
        {R"("\udbff\udfff")", "\"\xf4\x8f\xbf\xbf\""},  // U+10FFFF
        {"\"vorpel \xe2\x80\x94 script\"", "\"vorpel \xe2\x80\x94 script\""},
        {"\"del \x7f\"", "\"del \x7f\""},
        {R"("ws:\/\/127.0.0.1:9229\/abc")", R"("ws://127.0.0.1:9229/abc")"},
        // Lists and objects.
        {"[]", "[]"},
        {"{}", "{}"},
        {"[ ]", "[]"},
        {"{\n}", "{}"},
        {"[1,[2,[3]],{\"a\":[]},\"s\"]", "[1,[2,[3]],{\"a\":[]},\"s\"]"},
        {" { \"b\" : 1 ,\r\n \"a\" : [ true , null ] } ", "{\"a\":[true,null],\"b\":1}"},
        {"[[],[[]],{}]", "[[],[[]],{}]"},
        {R"({"":0})", R"({"":0})"},
        {R"({"a\u0062":1})", R"({"ab":1})"},
        // A repeated member name: the last occurrence wins.
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"([{"k":"x","b":0,"k":{"z":[1]}}])", R"([{"b":0,"k":{"z":[1]}}])"},
        {R"({"k":1,"k":null})", R"({"k":null})"},
    };
    for (const auto& [text, expected] : cases) {
        // Adds the input to any failure message, since the expectation inside the loop is the same
        // line for every row.
        SCOPED_TRACE(text);
        EXPECT_EQ(report(text), "parsed: " + expected);
    }
}

TEST(JsonParse, FaultReports) {
    // The same slip is described by where it happens: a second decimal point is trailing
    // characters at top level but a missing separator inside a list. Text ending after a comma
    // lacks a value, while text ending after an element lacks the rest of its list or object. A
    // number out of range is placed at its last digit, so 400 nines after a bracket give column
    // 401. The row with a raw zero byte passes its length, 5, because a plain literal would be cut
    // at that byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Nothing, or nothing but whitespace.
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n\n", "EOF while parsing a value at line 3 column 0"},
        // A value cannot begin here.
        {"x", "expected value at line 1 column 1"},
        {"  ]", "expected value at line 1 column 3"},
        {"[}", "expected value at line 1 column 2"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[1,,2]", "expected value at line 1 column 4"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"NaN", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"\f1", "expected value at line 1 column 1"},  // form feed is not whitespace
        {"\xef\xbb\xbf[]", "expected value at line 1 column 1"},  // nor is a byte order mark
        // Literals.
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"fals", "EOF while parsing a value at line 1 column 4"},
        {"trux", "expected ident at line 1 column 4"},
        {"nulL", "expected ident at line 1 column 4"},
        {"[t]", "expected ident at line 1 column 3"},
        {"True", "expected value at line 1 column 1"},
        // Lists and objects.
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"[1,\n ]", "trailing comma at line 2 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1:2]", "expected `,` or `]` at line 1 column 3"},
        {"[1.5.3]", "expected `,` or `]` at line 1 column 5"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1]})", "expected `,` or `}` at line 1 column 7"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a",1})", "expected `:` at line 1 column 5"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {R"({"a":1,2:3})", "key must be a string at line 1 column 8"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        // After the value.
        {"[] x", "trailing characters at line 1 column 4"},
        {"[1]]", "trailing characters at line 1 column 4"},
        {"1x", "trailing characters at line 1 column 2"},
        {"1.5.3", "trailing characters at line 1 column 4"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"null\n\nnull", "trailing characters at line 3 column 1"},
        // Numbers.
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"00", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"[-]", "invalid number at line 1 column 3"},
        {"-Infinity", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"[1E]", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"[0, 1e999]", "number out of range at line 1 column 9"},
        {"1.8e308", "number out of range at line 1 column 7"},
        {"[" + std::string(400, '9') + "]", "number out of range at line 1 column 401"},
        // Strings and escapes.
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\U0041")", "invalid escape at line 1 column 3"},
        {R"("\'")", "invalid escape at line 1 column 3"},
        {R"("\u12")", "unexpected end of hex escape at line 1 column 6"},
        {R"("\uZZZZ")", "unexpected end of hex escape at line 1 column 4"},
        {R"("\uD83D\uDE0G")", "unexpected end of hex escape at line 1 column 13"},
        {R"("\uD800")", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"("\uD800x\uDC00")", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"("\uD800\n")", "lone leading surrogate in hex escape at line 1 column 9"},
        {R"("\uD800\u0041")", "invalid unicode code point at line 1 column 13"},
        {R"("\uD800\uD800")", "invalid unicode code point at line 1 column 13"},
        {R"("\uDC00")", "invalid unicode code point at line 1 column 7"},
        {"\"a\x01z\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {std::string("[\"\0\"]", 5), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"{\"a\x1f\":1}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        // A raw line feed in a string ends its line: it is reported as column 0 of the next.
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        // Text that ends early: the description of what was being read, at its last byte.
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[[]", "EOF while parsing a list at line 1 column 3"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,\n", "EOF while parsing a value at line 2 column 0"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{ ", "EOF while parsing an object at line 1 column 2"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {R"({"a":[)", "EOF while parsing a list at line 1 column 6"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"({"ab)", "EOF while parsing a string at line 1 column 4"},
        {R"(["a\)", "EOF while parsing a string at line 1 column 4"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
        {R"("\uD800\)", "EOF while parsing a string at line 1 column 8"},
        {R"("\uD800\u)", "EOF while parsing a string at line 1 column 9"},
        {"[\"a\",\n\"b", "EOF while parsing a string at line 2 column 2"},
        {"[nu", "EOF while parsing a value at line 1 column 3"},
        {"[-1.5e", "EOF while parsing a value at line 1 column 6"},
        // Positions on later lines.
        {"[\n  1,\n  2\n  3\n]", "expected `,` or `]` at line 4 column 3"},
        {"{\r\n  \"a\": x\r\n}", "expected value at line 2 column 8"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"[\n\n", "EOF while parsing a list at line 3 column 0"},
        {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        {"[\n  \"\\q\"\n]", "invalid escape at line 2 column 5"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Compares the whole message, position included; there is no prefix here, so a text that
        // parses by mistake fails the row as well.
        EXPECT_EQ(report(text), expected);
    }
}

TEST(JsonParse, NestingLimit) {
    const auto repeated = [](std::size_t count, std::string_view part) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += part;
        return text;
    };
    // Puts a single 1 at the centre: depth 2 with square brackets gives [[1]].
    const auto nested = [&](std::size_t depth, std::string_view open, std::string_view close) {
        return repeated(depth, open) + "1" + repeated(depth, close);
    };

    // 128 levels are read whole.
    const auto deepest = parse(nested(128, "[", "]"));
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(deepest) << deepest.error().to_string();
    // Points into the tree held by the parse result, which has to stay alive during the descent.
    const Value* level = &*deepest;
    // Steps through one list per round, so after 128 rounds the pointer rests on the innermost 1.
    // The size is asserted before the first element is taken, since front() on an empty array is
    // undefined.
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(level->is_array());
        ASSERT_EQ(level->as_array().size(), 1u);
        level = &level->as_array().front();
    }
    EXPECT_EQ(level->as_number(), 1);
    EXPECT_TRUE(parse(nested(128, R"({"a":)", "}")));
    // Each repeat opens a list and an object, so 64 repeats make 128 levels: both kinds draw on
    // one shared depth count.
    EXPECT_TRUE(parse(nested(64, R"([{"k":)", "}]")));

    // The 129th open bracket is refused where it stands, whatever follows it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {nested(129, "[", "]"), "recursion limit exceeded at line 1 column 129"},
        {nested(129, R"({"a":)", "}"), "recursion limit exceeded at line 1 column 641"},
        {repeated(64, R"([{"k":)") + "[", "recursion limit exceeded at line 1 column 385"},
        {std::string(128, '[') + "\n{", "recursion limit exceeded at line 2 column 1"},
        {std::string(128, '['), "EOF while parsing a list at line 1 column 128"},
        // Far deeper than the limit: refused without exhausting the stack.
        {std::string(100'000, '['), "recursion limit exceeded at line 1 column 129"},
        {nested(100'000, "[", "]"), "recursion limit exceeded at line 1 column 129"},
        {nested(100'000, R"({"":)", "}"), "recursion limit exceeded at line 1 column 513"},
    };
    for (const auto& [text, expected] : cases) {
        // Some of these texts run to hundreds of thousands of bytes, so only the start goes into
        // the trace.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(report(text), expected);
    }
}

TEST(JsonParse, InvalidUtf8IsCarriedOrRefusedWithoutHarm) {
    // The caller validates UTF-8; bytes that slip through are kept or refused, never misread.
    EXPECT_EQ(report("\"\xff\xfe\x80\""), "parsed: \"\xff\xfe\x80\"");
    // Outside a string such a byte cannot begin a value, so it gets the ordinary error.
    EXPECT_EQ(report("\xff"), "expected value at line 1 column 1");
    // 0xC3 announces a two-byte character, yet the quote after it must still close the string and
    // not be swallowed as the second byte.
    EXPECT_EQ(report("[\"\xc3\"]"), "parsed: [\"\xc3\"]");
    // The column is 3 for the quote and two bytes of an incomplete character, which shows that
    // columns count bytes, not characters.
    EXPECT_EQ(report("\"\xe2\x82"), "EOF while parsing a string at line 1 column 3");
}

TEST(JsonParse, LoneSurrogatesBecomeReplacementCharactersWhenAsked) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Only the unpaired half is replaced; the escape after it is still decoded in its own right.
    // It may even start a new pair: of D800 D800 DC00 the first becomes U+FFFD and the other two
    // join to U+10000, bytes F0 90 80 80. Likewise, a trailing half left over after a complete
    // pair is replaced alone.
    const std::vector<Case> cases = {
        {R"("\uD800")", fffd},
        {R"("\uDC00")", fffd},
        {R"("a\uD800x\uDC00b")", "a" + fffd + "x" + fffd + "b"},
        {R"("\uD800\n")", fffd + "\n"},
        {R"("\uD800\u0041")", fffd + "A"},
        {R"("\uD800\uD800\uDC00")", fffd + "\xF0\x90\x80\x80"},
        {R"("\uDBFF\uDFFF\uDFFF")", "\xF4\x8F\xBF\xBF" + fffd},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
    };
    // Each text is parsed twice, with replacement and with the default mode. The default accepts
    // only the row holding one proper pair, so replacement has to be asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse(c.text, LoneSurrogates::replace);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().to_string();
        EXPECT_EQ(parsed->as_string(), c.decoded);
        // The target list's reader keeps its exact errors for the same text.
        EXPECT_EQ(parse(c.text).has_value(), c.text == R"("\uD83D\uDE00")");
    }
    // Everything else is refused as before.
    EXPECT_EQ(parse(R"("\uD800\uDE0G")", LoneSurrogates::replace).error().to_string(),
              "unexpected end of hex escape at line 1 column 13");
}

TEST(JsonValue, MemberLookup) {
    // The result owns the tree that the references and pointers below look into, so it must
    // outlive them.
    const auto document = parse(R"([{"webSocketDebuggerUrl":"ws://h/x","id":"1","id":"2"},{"other":true}])");
    ASSERT_TRUE(document) << document.error().to_string();
    ASSERT_TRUE(document->is_array());
    const Array& targets = document->as_array();
    ASSERT_EQ(targets.size(), 2u);

    const Value* url = targets[0].member("webSocketDebuggerUrl");
    // An absent name yields a null pointer, so this must hold before the value is read.
    ASSERT_NE(url, nullptr);
    ASSERT_TRUE(url->is_string());
    EXPECT_EQ(url->as_string(), "ws://h/x");
    // The first object carries this name twice, and lookup sees the later value.
    EXPECT_EQ(targets[0].member("id")->as_string(), "2");

    // Names match exactly; a list or a string has no members.
    EXPECT_EQ(targets[0].member("websocketdebuggerurl"), nullptr);
    EXPECT_EQ(targets[0].member("webSocketDebuggerUrl "), nullptr);
    // An empty name is legal in JSON and is looked up like any other; it is null here because the
    // object has no such member.
    EXPECT_EQ(targets[0].member(""), nullptr);
    EXPECT_EQ(targets[1].member("webSocketDebuggerUrl"), nullptr);
    // Asking a value that is not an object gives null instead of failing, so callers can look up a
    // name without checking the kind first.
    EXPECT_EQ(document->member("webSocketDebuggerUrl"), nullptr);
    EXPECT_EQ(url->member("x"), nullptr);
}

}  // namespace
}  // namespace vorpel::json
