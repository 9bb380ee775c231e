#include "platform/posix/system_error.hpp"

#include <cstring>

namespace vorpel::platform {

std::string system_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be `buffer`.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace vorpel::platform
