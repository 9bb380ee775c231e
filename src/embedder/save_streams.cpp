#include "embedder/save_streams.hpp"

#include <system_error>

#include "embedder/atomic_file.hpp"
#include "embedder/path_text.hpp"

namespace vorpel::embedder {

std::filesystem::path SaveStreams::partial_file(const std::filesystem::path& file) {
    std::filesystem::path partial = file;
    partial += ".partial";
    return partial;
}

SaveStreams::~SaveStreams() {
    for (auto& [url, save] : open_) {
        save.out.close();
        std::error_code ignored;
        std::filesystem::remove(partial_file(save.file), ignored);
    }
}

std::optional<std::string> SaveStreams::begin(const std::string& url, const std::filesystem::path& file,
                                              std::string_view content) {
    if (open_.contains(url)) finish(url);
    OpenSave save{file, std::ofstream(partial_file(file), std::ios::binary | std::ios::trunc)};
    if (!save.out) return "cannot create " + path_text(partial_file(file));
    open_.emplace(url, std::move(save));
    last_files_[url] = file;
    return append(url, content);
}

std::optional<std::string> SaveStreams::append(const std::string& url, std::string_view content) {
    auto it = open_.find(url);
    if (it == open_.end()) return "no save of " + url + " is open";
    it->second.out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // On disk at once: a full disk shows now, not at the end, and nothing waits in memory.
    it->second.out.flush();
    if (!it->second.out) {
        const std::string failure = "cannot write " + path_text(partial_file(it->second.file));
        give_up(url);
        return failure;
    }
    return std::nullopt;
}

std::optional<std::string> SaveStreams::finish(const std::string& url) {
    auto it = open_.find(url);
    if (it == open_.end()) return "no save of " + url + " is open";
    const std::filesystem::path file = it->second.file;
    it->second.out.close();
    const bool written = !it->second.out.fail();
    open_.erase(it);
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(partial_file(file), ignored);
        return "cannot write " + path_text(partial_file(file));
    }
    if (auto failure = replace_file(partial_file(file), file)) {
        std::error_code ignored;
        std::filesystem::remove(partial_file(file), ignored);
        return "cannot rename " + path_text(partial_file(file)) + " to " + path_text(file) + ": " + *failure;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> SaveStreams::last_file(const std::string& url) const {
    auto it = last_files_.find(url);
    if (it == last_files_.end()) return std::nullopt;
    return it->second;
}

void SaveStreams::give_up(const std::string& url) {
    auto it = open_.find(url);
    if (it == open_.end()) return;
    it->second.out.close();
    std::error_code ignored;
    std::filesystem::remove(partial_file(it->second.file), ignored);
    open_.erase(it);
}

}  // namespace vorpel::embedder
