/*
 * Builds compact JSON by appending to one output string that is passed down through the calls.
 * append_value chooses a form by the kind of value and calls itself for array elements and object
 * members, so the recursion is as deep as the nesting. Strings and member names go through
 * append_quoted, numbers through append_number.
 */
#include "json/json_writer.hpp"

#include <cmath>
#include <charconv>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace vorpel::json {
namespace {

// Works in passes: copy a run of plain bytes, then decode and write one character that is not
// plain. For a"b the passes write a, then the escaped quote, then b.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        // Plain ASCII, most of any text, goes as it is in one run.
        std::size_t plain = 0;
        while (plain < text.size()) {
            const auto byte = static_cast<unsigned char>(text[plain]);
            if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
            ++plain;
        }
        out.append(text.substr(0, plain));
        text.remove_prefix(plain);
        if (text.empty()) break;
        // A byte that does not decode is skipped alone, so reading resumes at the very next one:
        // the bytes FF 41 give U+FFFD and then A.
        const auto decoded = text::decode_utf8(text);
        const char32_t c = decoded ? decoded->code_point : U'\uFFFD';
        text.remove_prefix(decoded ? decoded->length : 1);
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            default:
                // Control characters, and the two line separators a script may not hold raw.
                if (c < 0x20 || c == 0x2028 || c == 0x2029) {
                    // Four digits are enough, since c is at most 0x2029 here.
                    out += "\\u" + text::hex_text(c, 4, text::HexLetters::lower);
                } else {
                    text::append_utf8(out, c);
                }
        }
    }
    out += '"';
}

void append_number(std::string& out, double number) {
    // to_chars would write inf or nan, which no JSON parser has to accept.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    // The shortest text that reads back as the same number: 1.1, not 1.1000000000000001.
    char buffer[32];
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot run out. to_chars adds no terminating zero; written.ptr marks the end.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, written.ptr);
}

void append_value(std::string& out, const Value& value) {
    if (value.is_null()) {
        out += "null";
    } else if (value.is_bool()) {
        out += value.as_bool() ? "true" : "false";
    } else if (value.is_number()) {
        append_number(out, value.as_number());
    } else if (value.is_string()) {
        append_quoted(out, value.as_string());
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Value& element : value.as_array()) {
            if (!first) out += ',';
            first = false;
            append_value(out, element);
        }
        out += ']';
    } else {
        // Objects are what remains after the tests above, so a new kind of Value needs a branch
        // before this one.
        out += '{';
        bool first = true;
        for (const auto& [name, member] : value.as_object()) {
            if (!first) out += ',';
            first = false;
            append_quoted(out, name);
            out += ':';
            append_value(out, member);
        }
        out += '}';
    }
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes; escapes make the string grow past it.
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string write(const Value& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace vorpel::json
