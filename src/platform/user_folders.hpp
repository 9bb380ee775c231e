#pragma once
// Where a program keeps a user's settings on this system.

#include <filesystem>

namespace vorpel::platform {

// The user's folder for program settings ($XDG_CONFIG_HOME, else ~/.config;
// %APPDATA% on Windows); empty when the environment names none.
std::filesystem::path user_config_folder();

}  // namespace vorpel::platform
