/*
 * Reads or replaces one member of a JSON object on disk, going back to the file on each call and
 * caching nothing.
 */
#include "embedder/window_state_file.hpp"

#include "embedder/atomic_file.hpp"
#include "json/json_writer.hpp"

namespace vorpel::embedder {
namespace {

json::Object read_object(const std::filesystem::path& file) {
    const auto text = read_small_file(file);
    // Missing text becomes a parse error, so one test below covers an unreadable file and bad JSON
    // alike.
    auto parsed = text ? json::parse(*text) : std::unexpected(json::ParseError{});
    if (!parsed || !parsed->is_object()) return {};
    return parsed->as_object();
}

}  // namespace

std::optional<json::Value> read_window_state(const std::filesystem::path& file, std::string_view name) {
    json::Object object = read_object(file);
    const auto found = object.find(name);
    if (found == object.end()) return std::nullopt;
    return std::move(found->second);
}

std::optional<std::string> write_window_state(const std::filesystem::path& file, std::string_view name,
                                              json::Value value) {
    json::Object object = read_object(file);
    // With {"a":1,"b":2} in the file, writing 3 to "b" gives {"a":1,"b":3}.
    object.insert_or_assign(std::string(name), std::move(value));
    return write_file_atomically(file, json::write(json::Value(std::move(object))));
}

}  // namespace vorpel::embedder
