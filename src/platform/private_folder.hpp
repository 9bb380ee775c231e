#pragma once
// A folder only this user can enter, for files that other users must not
// read or replace (the launcher's preload).

#include <filesystem>
#include <string>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

// Creates a new folder "{prefix}XXXXXX" that did not exist before, readable and
// writable by this user only: under $XDG_RUNTIME_DIR when it names one, else
// in the temporary folder (%LOCALAPPDATA% on Windows).
PlatformResult<std::filesystem::path> create_private_folder(const std::string& prefix);

}  // namespace vorpel::platform
