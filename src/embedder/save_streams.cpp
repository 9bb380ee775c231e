/*
 * Keeps one output stream per URL in open_ from begin to finish, writing to a partial file that
 * takes the chosen name only at the end. append needs an entry that begin made. A failed write or
 * move drops the entry and its partial file, so the same URL can begin again.
 */
#include "embedder/save_streams.hpp"

#include <system_error>

#include "embedder/atomic_file.hpp"
#include "embedder/path_text.hpp"
#include "platform/files.hpp"

namespace vorpel::embedder {
namespace {

// The error_code overload keeps a failed removal from throwing, which matters because the
// destructor ends up here.
void remove_partial(const std::filesystem::path& partial) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    platform::keep_at_exit(partial);
}

}  // namespace

SaveStreams::~SaveStreams() { give_up_all(); }

std::optional<std::string> SaveStreams::begin(const std::string& url, const std::filesystem::path& file,
                                              std::string_view content) {
    // The first save's data would be cut short or mixed with the second's.
    if (open_.contains(url)) return "the last save of it has not finished yet";
    auto partial = create_unique_file(file, ".partial");
    if (!partial) return partial.error();
    // Registered before the stream opens, so an exit during the save is covered from here on.
    platform::remove_at_exit(*partial);
    OpenSave save{file, *partial, std::ofstream(*partial, std::ios::binary | std::ios::trunc)};
    if (!save.out) {
        remove_partial(*partial);
        return "cannot create " + path_text(*partial);
    }
    open_.emplace(url, std::move(save));
    // Set before any content is written and not taken back, so last_file names this file even when
    // the save fails later.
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
        // Built first, because give_up erases the entry that it points to.
        const std::string failure = "cannot write " + path_text(it->second.partial);
        give_up(url);
        return failure;
    }
    return std::nullopt;
}

std::optional<std::string> SaveStreams::finish(const std::string& url) {
    auto it = open_.find(url);
    if (it == open_.end()) return "no save of " + url + " is open";
    // Copies, since the erase below destroys the entry while both paths are still needed.
    const std::filesystem::path file = it->second.file;
    const std::filesystem::path partial = it->second.partial;
    it->second.out.close();
    // Read after close, which can itself fail while flushing.
    const bool written = !it->second.out.fail();
    open_.erase(it);
    if (!written) {
        remove_partial(partial);
        return "cannot write " + path_text(partial);
    }
    if (auto failure = put_in_place(partial, file)) {
        remove_partial(partial);
        return "cannot rename " + path_text(partial) + " to " + path_text(file) + ": " + *failure;
    }
    platform::keep_at_exit(partial);
    return std::nullopt;
}

// give_up receives a reference to the key inside the entry it erases, so it must not use url after
// the erase.
void SaveStreams::give_up_all() {
    while (!open_.empty()) give_up(open_.begin()->first);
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
    remove_partial(it->second.partial);
    open_.erase(it);
}

}  // namespace vorpel::embedder
