#pragma once
// One message of the frontend's adapter to its embedder:
// {"id": 7, "method": "save", "params": ["url", "content", true]}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"

namespace vorpel::embedder {

struct EmbedderMessage {
    std::int64_t id = 0;  // 0: the sender waits for no answer
    std::string method;
    json::Array params;
};

// The message in `text`, or nothing when it is not one: not JSON, not an
// object, an id that is not a whole number from 0 to 2^53, a method that is not
// a non-empty string, params that are there but not a list.
std::optional<EmbedderMessage> parse_embedder_message(std::string_view text);

// Typed access to a message's params: nothing when the param is missing or of another type.
const std::string* string_param(const EmbedderMessage& message, std::size_t index);
std::optional<double> number_param(const EmbedderMessage& message, std::size_t index);
std::optional<bool> bool_param(const EmbedderMessage& message, std::size_t index);

}  // namespace vorpel::embedder
