#pragma once
// The frontend's preferences (name → text), kept in one JSON file per user.
// Every change is written at once, atomically, on top of the file as it is
// then, so two programs at once keep each other's changes. A file that cannot be read as
// such an object is set aside (renamed to "<file>.corrupt") and the store
// starts empty: the frontend then starts with its defaults.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vorpel::embedder {

class PreferenceStore {
public:
    // Reads `file`; an empty path keeps the preferences for this run only.
    explicit PreferenceStore(std::filesystem::path file);

    const std::map<std::string, std::string>& all() const { return values_; }
    // Each returns the description of a failed write, if any.
    std::optional<std::string> set(const std::string& name, const std::string& value);
    std::optional<std::string> remove(const std::string& name);
    std::optional<std::string> clear();

private:
    std::optional<std::string> change(const std::function<void(std::map<std::string, std::string>&)>& edit);

    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
};

}  // namespace vorpel::embedder
