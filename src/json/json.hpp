#pragma once
// A JSON reader (RFC 8259) for the inspector's target list. It parses a whole
// text as one value; a syntax fault is reported as
// "{description} at line {line} column {column}". Lists and objects nest at
// most 128 deep.

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorpel::json {

class Value;
using Array = std::vector<Value>;
// When a member name occurs more than once, the last occurrence wins.
using Object = std::map<std::string, Value, std::less<>>;

struct Null {
    bool operator==(const Null&) const = default;
};

class Value {
public:
    using Storage = std::variant<Null, bool, double, std::string, Array, Object>;

    Value() = default;
    explicit Value(Storage storage) : storage_(std::move(storage)) {}
    // Built in place: going through a Storage temporary trips a false
    // "maybe uninitialized" warning in GCC 12.
    explicit Value(bool value) : storage_(std::in_place_type<bool>, value) {}
    explicit Value(double value) : storage_(std::in_place_type<double>, value) {}
    explicit Value(std::string text) : storage_(std::in_place_type<std::string>, std::move(text)) {}
    explicit Value(const char* text) : storage_(std::in_place_type<std::string>, text) {}
    explicit Value(Object object) : storage_(std::in_place_type<Object>, std::move(object)) {}
    explicit Value(Array array) : storage_(std::in_place_type<Array>, std::move(array)) {}

    bool is_null() const { return std::holds_alternative<Null>(storage_); }
    bool is_bool() const { return std::holds_alternative<bool>(storage_); }
    bool is_number() const { return std::holds_alternative<double>(storage_); }
    bool is_string() const { return std::holds_alternative<std::string>(storage_); }
    bool is_array() const { return std::holds_alternative<Array>(storage_); }
    bool is_object() const { return std::holds_alternative<Object>(storage_); }

    bool as_bool() const { return std::get<bool>(storage_); }
    double as_number() const { return std::get<double>(storage_); }
    const std::string& as_string() const { return std::get<std::string>(storage_); }
    const Array& as_array() const { return std::get<Array>(storage_); }
    const Object& as_object() const { return std::get<Object>(storage_); }

    // The member named exactly `name` of an object, or null when there is none
    // (or when this is not an object).
    const Value* member(std::string_view name) const;

private:
    Storage storage_;
};

struct ParseError {
    std::string description;  // e.g. "expected value"
    std::size_t line = 0;     // from 1
    std::size_t column = 0;   // bytes from 1, naming the byte where the fault was seen (the
                              // last byte when the text ends early); a line feed ends its
                              // line, so it and an empty last line give column 0
    std::string to_string() const;  // "{description} at line {line} column {column}"
};

// What a \u escape of half a surrogate pair without its other half becomes.
enum class LoneSurrogates {
    refuse,   // a parse error, as for the inspector's target list
    replace,  // U+FFFD, as a browser's JSON.stringify output needs (it writes them as escapes)
};

// Parses `text` as one JSON value with nothing but whitespace around it.
std::expected<Value, ParseError> parse(std::string_view text, LoneSurrogates lone = LoneSurrogates::refuse);

}  // namespace vorpel::json
