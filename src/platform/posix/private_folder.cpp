#include "platform/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/posix/system_error.hpp"

namespace vorpel::platform {

PlatformResult<std::filesystem::path> create_private_folder(const std::string& prefix) {
    std::filesystem::path base;
    // The base directory specification: a relative XDG_RUNTIME_DIR is invalid and ignored.
    if (auto runtime = environment_variable("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
        base = *runtime;
    } else {
        std::error_code error;
        base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
    }
    // mkdtemp creates the folder exclusively, with mode 0700.
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected("cannot create a folder in " + base.string() + ": " + system_error_text(errno));
    }
    return std::filesystem::path(pattern);
}

}  // namespace vorpel::platform
