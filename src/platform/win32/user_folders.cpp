/*
 * Takes the user's configuration folder from APPDATA, reading its bytes as UTF-8; unset or empty
 * gives an empty path.
 */
#include "platform/user_folders.hpp"

#include "platform/environment.hpp"

namespace vorpel::platform {

std::filesystem::path user_config_folder() {
    auto app_data = environment_variable("APPDATA");
    if (!app_data || app_data->empty()) return {};
    return std::filesystem::path(std::u8string(app_data->begin(), app_data->end()));
}

}  // namespace vorpel::platform
