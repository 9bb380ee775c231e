#pragma once
// What loadNetworkResource needs besides the network: file addresses read from
// disk, bodies cut into pieces the page can take, and the answer's shape.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "embedder/host_services.hpp"
#include "json/json.hpp"

namespace vorpel::embedder {

// No resource larger than this is passed to the page (a source map of that size is a mistake).
inline constexpr std::size_t NETWORK_RESOURCE_LIMIT = 256u << 20;

// The answer to loadNetworkResource, as the frontend reads it.
struct ResourceResult {
    int status_code = 200;
    HeaderList headers;
    int net_error = 0;  // 0: none; otherwise a net error number (negative) and its name
    std::string net_error_name;
    bool url_valid = true;
    std::string message_override;  // shown instead of the net error's own text

    json::Value to_json() const;
};

ResourceResult file_not_found();
ResourceResult network_failure(std::string message);
ResourceResult too_large();
ResourceResult scheme_not_allowed();

// How a system spells an absolute path.
enum class PathStyle {
    posix,    // "/dir/file"
    windows,  // "C:/dir/file": a drive letter, never a share ("//host/share")
};

// What a file:// address names.
struct FileAddress {
    enum class Kind {
        other,    // not a file address, or one on another host
        refused,  // a file address whose path is not one this program opens: answered as not found
        path,
    };
    Kind kind = Kind::other;
    std::string path;  // UTF-8, percent-decoded; only for Kind::path
};

// Reads a file:// address as a browser does: an empty host or "localhost",
// then an absolute path. Refused: an encoded '/', '\' or NUL (which would
// change what the path means), a path that is not UTF-8, and on Windows
// anything but a drive-absolute path.
FileAddress parse_file_address(std::string_view address, PathStyle style);

// Cuts a body into pieces for streamWrite: well-formed UTF-8 goes as text (a
// sequence split between two feeds waits for the rest), anything else as
// base64, and so does text that escaping would make larger than base64.
class StreamPieces {
public:
    using Write = std::function<void(std::string_view piece, bool base64)>;
    explicit StreamPieces(Write write) : write_(std::move(write)) {}
    void feed(std::string_view bytes);
    void end();

private:
    Write write_;
    std::string carry_;
};

}  // namespace vorpel::embedder
