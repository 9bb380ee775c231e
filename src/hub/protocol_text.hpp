#pragma once
// Protocol messages read and rewritten as text. A message passes through the
// hub untouched but for its "id", so only the top-level members are looked
// at: the values stay as the sender wrote them (no number is rounded, no
// string re-encoded), and a large message is scanned once, not decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpel::hub {

struct MessageFields {
    std::optional<std::string_view> id;      // the id's value as written, e.g. "17"
    std::optional<std::string> method;       // decoded
    std::optional<std::string_view> params;  // the params' value as written
};

// The top-level "id", "method" and "params" of the object in `message`, or
// nothing when `message` is not one JSON object. The views point into `message`.
std::optional<MessageFields> read_fields(std::string_view message);

// The id's text as a whole number, when it is one.
std::optional<std::int64_t> whole_number(std::string_view text);

// `message` with the value `id` (a view into `message`, as read_fields gave
// it) replaced by `new_id`.
std::string with_id(std::string_view message, std::string_view id, std::string_view new_id);

}  // namespace vorpel::hub
