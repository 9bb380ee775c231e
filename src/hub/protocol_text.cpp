/*
 * Finds the top-level members of a JSON object by scanning its text, and splices a new id into
 * that text. read_fields walks the members in order: string_end and value_end find where each name
 * and value stops, and string_value decodes names and the method. The id and params are views, so
 * the caller's buffer must outlive them, and with_id needs such a view to find its place.
 */
#include "hub/protocol_text.hpp"

#include <charconv>

#include "json/json.hpp"

namespace vorpel::hub {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

// The end of the string literal whose opening quote is at `at`, just past its closing quote.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        // Skipping whatever follows a backslash keeps an escaped quote from ending the literal:
        // "a\"b" ends at its third quote, not its second.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::nullopt;
}

// The end of the value that starts at `at`. Nested values are only counted
// through, not checked: whoever reads them checks them.
std::optional<std::size_t> value_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const char first = text[at];
    if (first == '"') return string_end(text, at);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                // A string is jumped whole, so brackets inside it don't count. The step back by
                // one lets the loop's ++i land just past the closing quote.
                const auto end = string_end(text, i);
                if (!end) return std::nullopt;
                i = *end - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // The first character already raised the depth to 1 and reaching 0 returns, so the
                // unsigned counter can't wrap.
                if (--depth == 0) return i + 1;
            }
        }
        return std::nullopt;
    }
    std::size_t end = at;
    while (end < text.size() && !is_space(text[end]) && text[end] != ',' && text[end] != '}' && text[end] != ']') ++end;
    // An empty run means the value is missing, as in {"id":,"method":"x"}.
    if (end == at) return std::nullopt;
    return end;
}

// A string literal's text: as it stands when it has no escapes, else decoded.
std::optional<std::string> string_value(std::string_view literal) {
    if (literal.size() < 2 || literal.front() != '"') return std::nullopt;
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return std::string(inner);
    // The parser's default refuses half a surrogate pair, so a name or method holding one makes
    // read_fields refuse the whole message.
    auto parsed = json::parse(literal);
    if (!parsed || !parsed->is_string()) return std::nullopt;
    return parsed->as_string();
}

}  // namespace

std::optional<MessageFields> read_fields(std::string_view message) {
    MessageFields fields;
    std::size_t at = skip_space(message, 0);
    if (at >= message.size() || message[at] != '{') return std::nullopt;
    at = skip_space(message, at + 1);
    // An empty object is a valid message with no field set.
    if (at < message.size() && message[at] == '}') return skip_space(message, at + 1) == message.size() ? std::optional(fields) : std::nullopt;
    while (true) {
        if (at >= message.size() || message[at] != '"') return std::nullopt;
        const auto name_end = string_end(message, at);
        if (!name_end) return std::nullopt;
        const auto name = string_value(message.substr(at, *name_end - at));
        if (!name) return std::nullopt;
        at = skip_space(message, *name_end);
        if (at >= message.size() || message[at] != ':') return std::nullopt;
        at = skip_space(message, at + 1);
        const auto end = value_end(message, at);
        if (!end) return std::nullopt;
        const std::string_view value = message.substr(at, *end - at);
        if (*name == "id") {
            fields.id = value;
        } else if (*name == "method") {
            auto method = string_value(value);
            if (!method) return std::nullopt;
            fields.method = std::move(*method);
        } else if (*name == "params") {
            fields.params = value;
        }
        at = skip_space(message, *end);
        if (at >= message.size()) return std::nullopt;
        if (message[at] == '}') break;
        if (message[at] != ',') return std::nullopt;
        // The loop's start demands a quote here, so a trailing comma is refused.
        at = skip_space(message, at + 1);
    }
    if (skip_space(message, at + 1) != message.size()) return std::nullopt;
    return fields;
}

std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that doesn't fit, so 17.0 and a quoted "17" give
    // nothing, as does a number beyond 64 bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::string with_id(std::string_view message, std::string_view id, std::string_view new_id) {
    // The offset comes from the pointers, so a copy of the id's text would not do. In {"id":7} the
    // view starts at offset 6, and new_id 42 gives {"id":42}.
    const auto at = static_cast<std::size_t>(id.data() - message.data());
    std::string text;
    text.reserve(message.size() - id.size() + new_id.size());
    text.append(message.substr(0, at));
    text.append(new_id);
    text.append(message.substr(at + id.size()));
    return text;
}

}  // namespace vorpel::hub
