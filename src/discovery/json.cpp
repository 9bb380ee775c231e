/*
 * Looks up object members by name and puts a parse error and its position into one line of text.
 */
#include "discovery/json.hpp"

namespace vorpel::json {

const Value* Value::member(std::string_view name) const {
    // A non-object answers like an object without that name, so callers need one null check.
    if (!is_object()) return nullptr;
    const auto& object = as_object();
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

std::string ParseError::to_string() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Value, ParseError> parse(std::string_view) {
    return std::unexpected(ParseError{"not implemented", 1, 1});  // the reader comes next
}

}  // namespace vorpel::json
