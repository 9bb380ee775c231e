/*
 * Turns one JSON text into an EmbedderMessage and reads its params by position and type. The
 * parser checks each field it uses before it fills the result, so a caller gets a whole message or
 * none. The typed readers all go through param(), which makes an index past the end look the same
 * as a value of the wrong type.
 */
#include "embedder/embedder_message.hpp"

#include <cmath>

namespace vorpel::embedder {
namespace {

constexpr double LARGEST_ID = 9007199254740992.0;  // 2^53: every id up to here is exact in a double

const json::Value* param(const EmbedderMessage& message, std::size_t index) {
    return index < message.params.size() ? &message.params[index] : nullptr;
}

}  // namespace

std::optional<EmbedderMessage> parse_embedder_message(std::string_view text) {
    // A page's JSON.stringify writes half a surrogate pair as an escape: it
    // becomes U+FFFD, so the message is still answered.
    auto parsed = json::parse(text, json::LoneSurrogates::replace);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::Value* id = parsed->member("id");
    const json::Value* method = parsed->member("method");
    const json::Value* params = parsed->member("params");
    if (id == nullptr || !id->is_number() || method == nullptr || !method->is_string()) return std::nullopt;
    const double id_number = id->as_number();
    // Has to come before the cast to std::int64_t below, which is undefined for a double out of
    // range. The truncation test refuses fractions: 7.5 truncates to 7 and differs, 7 stays equal.
    if (id_number < 0 || id_number > LARGEST_ID || id_number != std::trunc(id_number)) return std::nullopt;
    if (method->as_string().empty()) return std::nullopt;
    if (params != nullptr && !params->is_array()) return std::nullopt;

    EmbedderMessage message;
    message.id = static_cast<std::int64_t>(id_number);
    message.method = method->as_string();
    // Without params the list stays empty, so the typed readers find nothing at any index.
    if (params != nullptr) message.params = params->as_array();
    return message;
}

// The pointer leads into the message's own params, so it must not outlive them.
const std::string* string_param(const EmbedderMessage& message, std::size_t index) {
    const json::Value* value = param(message, index);
    return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

std::optional<double> number_param(const EmbedderMessage& message, std::size_t index) {
    const json::Value* value = param(message, index);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    return value->as_number();
}

std::optional<bool> bool_param(const EmbedderMessage& message, std::size_t index) {
    const json::Value* value = param(message, index);
    if (value == nullptr || !value->is_bool()) return std::nullopt;
    return value->as_bool();
}

}  // namespace vorpel::embedder
