#include "platform/user_folders.hpp"

#include "platform/environment.hpp"

namespace vorpel::platform {

std::filesystem::path user_config_folder() {
    // The base directory specification: a relative XDG_CONFIG_HOME is invalid and ignored.
    if (auto config = environment_variable("XDG_CONFIG_HOME"); config && !config->empty() && config->front() == '/') {
        return *config;
    }
    if (auto home = environment_variable("HOME"); home && !home->empty()) return std::filesystem::path(*home) / ".config";
    return {};
}

}  // namespace vorpel::platform
