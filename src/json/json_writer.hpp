#pragma once
// JSON text written from values: what the embedder sends back to the page.
// The output is valid JavaScript as well as JSON (U+2028 and U+2029 are
// escaped), so it can be pasted into a script.

#include <string>
#include <string_view>

#include "json/json.hpp"

namespace vorpel::json {

// `text` (UTF-8) as a JSON string literal, quotes included. Bytes that are not
// well-formed UTF-8 become U+FFFD.
std::string quoted(std::string_view text);
// The same, appended to `out`.
void append_quoted(std::string& out, std::string_view text);

// `value` as compact JSON text. Numbers that are whole and small enough are
// written without a fraction; NaN and infinities, which JSON lacks, as null.
std::string write(const Value& value);

}  // namespace vorpel::json
