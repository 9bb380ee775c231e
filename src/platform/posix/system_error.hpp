#pragma once
#include <string>

namespace vorpel::platform {

// "{strerror text} (os error {errno})"
std::string system_error_text(int error_number);

}  // namespace vorpel::platform
