/*
 * Makes a new, randomly named folder under the user's local application data and returns its path.
 * The shared base folder is created when needed, then random names are tried until
 * CreateDirectoryW makes a folder that was not there before.
 */
#include "platform/private_folder.hpp"

#include <windows.h>

#include <random>

#include "platform/environment.hpp"
#include "platform/win32/system_error.hpp"
#include "platform/win32/wide_text.hpp"
#include "text/hex.hpp"

namespace vorpel::platform {

PlatformResult<std::filesystem::path> create_private_folder(const std::string& prefix) {
    // %LOCALAPPDATA% is the user's own, not roaming, and not shared with other users.
    const auto local = environment_variable("LOCALAPPDATA");
    if (!local || local->empty()) return std::unexpected(std::string("LOCALAPPDATA is not set"));
    const std::filesystem::path base = std::filesystem::path(widen(*local)) / L"vorpel_inspector";
    std::error_code ignored;
    // The error can be ignored: without the base folder, CreateDirectoryW below fails with its own
    // error, which is reported.
    std::filesystem::create_directories(base, ignored);
    std::random_device source;
    // Only a name already taken leads to another try, with a fresh random number. Any other error
    // returns at once, and sixteen taken names in a row end in the last error below.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto folder = base / widen(prefix + text::hex_text(source(), 8));
        // Fails when it exists: the folder is new, and ours.
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::unexpected("cannot create a folder in " + narrow(base.wstring()).value_or("?") + ": " +
                                   system_error_text(::GetLastError()));
        }
    }
    return std::unexpected("cannot create a folder in " + narrow(base.wstring()).value_or("?"));
}

}  // namespace vorpel::platform
