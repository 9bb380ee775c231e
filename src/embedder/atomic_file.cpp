#include "embedder/atomic_file.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "embedder/path_text.hpp"

namespace vorpel::embedder {

std::optional<std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::error_code exists_error;
    std::filesystem::rename(from, to, error);
    if (error && std::filesystem::exists(to, exists_error)) {
        // Some systems refuse to rename over an existing file.
        std::error_code removed;
        std::filesystem::remove(to, removed);
        error.clear();
        std::filesystem::rename(from, to, error);
    }
    if (error) return error.message();
    return std::nullopt;
}

std::optional<std::string> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (error) return error.message();
    std::filesystem::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return "cannot write " + path_text(temporary);
        }
    }
    if (auto failure = replace_file(temporary, path)) {
        std::filesystem::remove(temporary, error);
        return failure;
    }
    return std::nullopt;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

}  // namespace vorpel::embedder
