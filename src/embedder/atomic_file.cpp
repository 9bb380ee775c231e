/*
 * Replaces a file by way of a temporary one in the same folder. write_file_atomically creates it
 * with create_unique_file, fills and closes it, then has put_in_place flush it and move it over
 * the target. A failure after the temporary was created removes it again and leaves the move
 * undone or reported.
 */
#include "embedder/atomic_file.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "embedder/path_text.hpp"
#include "platform/files.hpp"
#include "text/hex.hpp"

namespace vorpel::embedder {

platform::PlatformResult<std::filesystem::path> create_unique_file(const std::filesystem::path& file,
                                                                   std::string_view suffix) {
    std::random_device random;
    std::string last_failure;
    // A name taken already (by another program, or left behind) is passed over for the next.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The name is built on the full path, so the new file lands in the same folder: "a.json"
        // may give "a.json.0f3c9a12.new".
        std::filesystem::path candidate = file;
        candidate += "." + text::hex_text(random(), 8, text::HexLetters::lower) + std::string(suffix);
        auto created = platform::create_new_file(candidate);
        if (created) return candidate;
        std::error_code error;
        // When nothing exists under the name, the name was not the obstacle, and another one would
        // fail the same way; only a taken name earns a new attempt.
        if (!std::filesystem::exists(candidate, error)) return std::unexpected("cannot create " + path_text(candidate) + ": " + created.error());
        last_failure = created.error();
    }
    return std::unexpected("cannot create a new file beside " + path_text(file) + ": " + last_failure);
}

std::optional<std::string> put_in_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Flushing comes before the move: otherwise a crash could leave the final name on data that
    // had not reached the disk.
    if (auto flushed = platform::flush_file_to_disk(from); !flushed) return flushed.error();
    if (auto replaced = platform::replace_file(from, to); !replaced) return replaced.error();
    return std::nullopt;
}

std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) return error.message();
    auto temporary = create_unique_file(path, ".new");
    if (!temporary) return temporary.error();
    {
        // The enclosing block closes the stream before put_in_place flushes and moves the file.
        std::ofstream out(*temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Buffered bytes are forced out here so that a failed write shows in the stream's state;
        // the destructor could not report it.
        out.flush();
        if (!out) {
            std::filesystem::remove(*temporary, error);
            return "cannot write " + path_text(*temporary);
        }
    }
    if (auto failure = put_in_place(*temporary, path)) {
        std::filesystem::remove(*temporary, error);
        return failure;
    }
    return std::nullopt;
}

// An empty file gives an empty string, which callers can tell from a file that does not open.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

}  // namespace vorpel::embedder
