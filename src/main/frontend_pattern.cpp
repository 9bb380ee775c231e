/*
 * Looks the user's frontend pattern up in the environment, passing the result on unchanged.
 */
#include "main/frontend_pattern.hpp"

#include "platform/environment.hpp"

namespace vorpel::main {

std::optional<std::string> frontend_pattern_from_environment() {
    return platform::environment_variable(FRONTEND_PATTERN_VARIABLE);
}

}  // namespace vorpel::main
