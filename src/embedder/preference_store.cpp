#include "embedder/preference_store.hpp"

#include <system_error>

#include "embedder/atomic_file.hpp"
#include "json/json.hpp"
#include "json/json_writer.hpp"
#include "platform/files.hpp"

namespace vorpel::embedder {
namespace {

std::optional<std::map<std::string, std::string>> read_values(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    std::map<std::string, std::string> values;
    for (const auto& [name, value] : parsed->as_object()) {
        if (!value.is_string()) return std::nullopt;
        values.emplace(name, value.as_string());
    }
    return values;
}

}  // namespace

PreferenceStore::PreferenceStore(std::filesystem::path file) : file_(std::move(file)) {
    if (file_.empty()) return;
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return;
    const auto text = read_small_file(file_);
    auto values = text ? read_values(*text) : std::nullopt;
    if (values) {
        values_ = std::move(*values);
        return;
    }
    // Kept for the user to look at; the next write starts a fresh file.
    std::filesystem::path aside = file_;
    aside += ".corrupt";
    (void)platform::replace_file(file_, aside);
}

std::optional<std::string> PreferenceStore::set(const std::string& name, const std::string& value) {
    return change([&](std::map<std::string, std::string>& values) { values[name] = value; });
}

std::optional<std::string> PreferenceStore::remove(const std::string& name) {
    return change([&](std::map<std::string, std::string>& values) { values.erase(name); });
}

std::optional<std::string> PreferenceStore::clear() {
    return change([](std::map<std::string, std::string>& values) { values.clear(); });
}

std::optional<std::string> PreferenceStore::change(const std::function<void(std::map<std::string, std::string>&)>& edit) {
    // Another program may have written its own changes since we read the
    // file: this change goes on top of the file as it is now, not of our copy.
    if (!file_.empty()) {
        const auto text = read_small_file(file_);
        if (auto values = text ? read_values(*text) : std::nullopt) values_ = std::move(*values);
    }
    edit(values_);
    if (file_.empty()) return std::nullopt;
    json::Object object;
    for (const auto& [name, value] : values_) object.emplace(name, json::Value(value));
    return write_file_atomically(file_, json::write(json::Value(std::move(object))));
}

}  // namespace vorpel::embedder
