#include "json/json.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "text/hex.hpp"
#include "text/utf8.hpp"

namespace vorpel::json {

const Value* Value::member(std::string_view name) const {
    if (!is_object()) return nullptr;
    const auto& object = as_object();
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

std::string ParseError::to_string() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Deeper nesting than this is refused, so that a hostile body cannot exhaust memory
// through an unbounded stack of open containers.
constexpr std::size_t MAX_DEPTH = 128;

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// std::from_chars reports overflow and underflow alike. They lie at opposite
// ends of the decimal exponent range (about +308 against about -324), so the
// exponent of the leading significant digit tells them apart. `number` has
// already passed the JSON number grammar.
bool overflows_double(std::string_view number) {
    std::size_t i = number.front() == '-' ? 1 : 0;
    long long leading_exponent = 0;
    bool significant = false;
    for (; i < number.size() && is_digit(number[i]); ++i) {
        if (significant) ++leading_exponent;
        if (number[i] != '0') significant = true;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && is_digit(number[i]); ++i) {
            if (significant) continue;
            --leading_exponent;
            if (number[i] != '0') significant = true;
        }
    }
    if (i < number.size()) {  // 'e' or 'E'
        ++i;
        const bool negative = number[i] == '-';
        if (number[i] == '-' || number[i] == '+') ++i;
        long long exponent = 0;
        for (; i < number.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        }
        leading_exponent += negative ? -exponent : exponent;
    }
    return significant && leading_exponent > 0;
}

// A list or object that has been opened and not yet closed.
struct OpenContainer {
    bool is_object = false;
    Array elements;
    Object members;
    std::string pending_name;  // the member whose value is being read
};

// Reads one value without native recursion: open lists and objects live on an
// explicit stack. Every fault leaves its report in `error_` and makes the
// reading functions return false.
class Reader {
public:
    Reader(std::string_view text, LoneSurrogates lone) : text_(text), lone_(lone) {}

    std::expected<Value, ParseError> read_document() {
        Value value;
        if (!read_nested_value(value)) return std::unexpected(error_);
        skip_whitespace();
        if (!at_end()) {
            fail_at(pos_, "trailing characters");
            return std::unexpected(error_);
        }
        return value;
    }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_whitespace() {
        while (!at_end() && is_whitespace(peek())) ++pos_;
    }

    // The position just after the first `length` bytes: lines count line feeds
    // from 1, the column counts bytes since the last line feed.
    ParseError error_after(std::size_t length, std::string description) const {
        ParseError error{std::move(description), 1, 0};
        for (std::size_t i = 0; i < length; ++i) {
            if (text_[i] == '\n') {
                ++error.line;
                error.column = 0;
            } else {
                ++error.column;
            }
        }
        return error;
    }

    // A fault seen at the byte `index` is reported at that byte.
    bool fail_at(std::size_t index, std::string description) {
        error_ = error_after(index + 1, std::move(description));
        return false;
    }

    // A text that ends early is reported at its last byte.
    bool fail_at_end(std::string description) {
        error_ = error_after(text_.size(), std::move(description));
        return false;
    }

    // Reads the value that begins here, with everything nested in it.
    bool read_nested_value(Value& result) {
        std::vector<OpenContainer> open;
        while (true) {
            // A value must begin here: a scalar, or a list or object to open.
            skip_whitespace();
            if (at_end()) return fail_at_end("EOF while parsing a value");
            Value value;
            const char c = peek();
            if (c == '[' || c == '{') {
                if (open.size() == MAX_DEPTH) return fail_at(pos_, "recursion limit exceeded");
                ++pos_;
                open.emplace_back();
                open.back().is_object = c == '{';
                bool closed = false;
                if (!open_container(open.back(), closed)) return false;
                if (!closed) continue;
                value = close_container(open);
            } else if (!read_scalar(value)) {
                return false;
            }

            // Hand the finished value to its container; a closing bracket
            // finishes that container in turn.
            while (true) {
                if (open.empty()) {
                    result = std::move(value);
                    return true;
                }
                bool closed = false;
                if (!continue_container(open.back(), std::move(value), closed)) return false;
                if (!closed) break;
                value = close_container(open);
            }
        }
    }

    // Just after '[' or '{': an empty container closes at once; an object's
    // first member name is read up to its ':'.
    bool open_container(OpenContainer& container, bool& closed) {
        skip_whitespace();
        if (!container.is_object) {
            if (at_end()) return fail_at_end("EOF while parsing a list");
            closed = peek() == ']';
            if (closed) ++pos_;
            return true;
        }
        if (at_end()) return fail_at_end("EOF while parsing an object");
        if (peek() == '}') {
            ++pos_;
            closed = true;
            return true;
        }
        return read_member_name(container);
    }

    // After a complete element or member value: a closing bracket, or a comma
    // and the start of the next element or member.
    bool continue_container(OpenContainer& container, Value value, bool& closed) {
        const char close = container.is_object ? '}' : ']';
        if (container.is_object) {
            container.members.insert_or_assign(std::move(container.pending_name), std::move(value));
        } else {
            container.elements.push_back(std::move(value));
        }
        skip_whitespace();
        if (at_end()) return fail_at_end(container.is_object ? "EOF while parsing an object" : "EOF while parsing a list");
        if (peek() == close) {
            ++pos_;
            closed = true;
            return true;
        }
        if (peek() != ',') return fail_at(pos_, container.is_object ? "expected `,` or `}`" : "expected `,` or `]`");
        ++pos_;
        skip_whitespace();
        if (at_end()) return fail_at_end("EOF while parsing a value");
        if (peek() == close) return fail_at(pos_, "trailing comma");
        return container.is_object ? read_member_name(container) : true;
    }

    static Value close_container(std::vector<OpenContainer>& open) {
        OpenContainer& container = open.back();
        Value value = container.is_object ? Value(std::move(container.members)) : Value(std::move(container.elements));
        open.pop_back();
        return value;
    }

    // A member name and the ':' after it; whitespace before the name is gone.
    bool read_member_name(OpenContainer& container) {
        if (peek() != '"') return fail_at(pos_, "key must be a string");
        ++pos_;
        if (!read_string_body(container.pending_name)) return false;
        skip_whitespace();
        if (at_end()) return fail_at_end("EOF while parsing an object");
        if (peek() != ':') return fail_at(pos_, "expected `:`");
        ++pos_;
        return true;
    }

    bool read_scalar(Value& value) {
        const char c = peek();
        if (c == '"') {
            ++pos_;
            std::string text;
            if (!read_string_body(text)) return false;
            value = Value(std::move(text));
            return true;
        }
        if (c == '-' || is_digit(c)) {
            double number = 0;
            if (!read_number(number)) return false;
            value = Value(number);
            return true;
        }
        if (c == 'n') return read_literal("null", Value(Null{}), value);
        if (c == 't') return read_literal("true", Value(true), value);
        if (c == 'f') return read_literal("false", Value(false), value);
        return fail_at(pos_, "expected value");
    }

    bool read_literal(std::string_view word, Value meaning, Value& value) {
        for (char expected : word) {
            if (at_end()) return fail_at_end("EOF while parsing a value");
            if (peek() != expected) return fail_at(pos_, "expected ident");
            ++pos_;
        }
        value = std::move(meaning);
        return true;
    }

    // The digits of a number part; at least one must come.
    bool read_digits() {
        if (at_end()) return fail_at_end("EOF while parsing a value");
        if (!is_digit(peek())) return fail_at(pos_, "invalid number");
        while (!at_end() && is_digit(peek())) ++pos_;
        return true;
    }

    bool read_number(double& number) {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        if (!at_end() && peek() == '0') {
            ++pos_;
            if (!at_end() && is_digit(peek())) return fail_at(pos_, "invalid number");  // leading zero
        } else if (!read_digits()) {
            return false;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!read_digits()) return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!read_digits()) return false;
        }

        const std::string_view lexeme = text_.substr(start, pos_ - start);
        const auto [end, status] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), number);
        (void)end;
        if (status == std::errc::result_out_of_range) {
            if (overflows_double(lexeme)) return fail_at(pos_ - 1, "number out of range");
            number = lexeme.front() == '-' ? -0.0 : 0.0;  // too small: rounds to zero
        }
        return true;
    }

    // The rest of a string after its opening quote, decoded into `out`.
    bool read_string_body(std::string& out) {
        out.clear();
        while (true) {
            if (at_end()) return fail_at_end("EOF while parsing a string");
            const char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail_at(pos_, "control character (\\u0000-\\u001F) found while parsing a string");
            }
            ++pos_;
            if (c != '\\') {
                out.push_back(c);
            } else if (!read_escape(out)) {
                return false;
            }
        }
    }

    // An escape after its backslash.
    bool read_escape(std::string& out) {
        if (at_end()) return fail_at_end("EOF while parsing a string");
        const char c = peek();
        ++pos_;
        switch (c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': return read_unicode_escape(out);
            default: return fail_at(pos_ - 1, "invalid escape");
        }
    }

    // The four hex digits of a \u escape.
    bool read_hex4(std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail_at_end("EOF while parsing a string");
            const int digit = text::hex_digit_value(peek());
            if (digit < 0) return fail_at(pos_, "unexpected end of hex escape");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
        }
        return true;
    }

    // A \u escape after its 'u'. A character beyond the BMP is written as a
    // UTF-16 surrogate pair of two escapes; half a pair is refused.
    bool read_unicode_escape(std::string& out) {
        std::uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        const bool replace = lone_ == LoneSurrogates::replace;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            if (!replace) return fail_at(pos_ - 1, "invalid unicode code point");
            text::append_utf8(out, 0xFFFD);
            return true;
        }
        if (unit < 0xD800 || unit > 0xDBFF) {
            text::append_utf8(out, unit);
            return true;
        }
        if (replace && !trailing_escape_follows()) {
            // What follows is read on its own.
            text::append_utf8(out, 0xFFFD);
            return true;
        }
        for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail_at_end("EOF while parsing a string");
            if (peek() != expected) return fail_at(pos_, "lone leading surrogate in hex escape");
            ++pos_;
        }
        std::uint32_t trailing = 0;
        if (!read_hex4(trailing)) return false;
        if (trailing < 0xDC00 || trailing > 0xDFFF) return fail_at(pos_ - 1, "invalid unicode code point");
        text::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00));
        return true;
    }

    // Whether an escape of a trailing surrogate (DC00 to DFFF) comes next.
    bool trailing_escape_follows() const {
        if (text_.size() - pos_ < 6 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
        std::uint32_t unit = 0;
        for (char c : text_.substr(pos_ + 2, 4)) {
            const int digit = text::hex_digit_value(c);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return unit >= 0xDC00 && unit <= 0xDFFF;
    }

    std::string_view text_;
    LoneSurrogates lone_;
    std::size_t pos_ = 0;
    ParseError error_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, LoneSurrogates lone) {
    return Reader(text, lone).read_document();
}

}  // namespace vorpel::json
