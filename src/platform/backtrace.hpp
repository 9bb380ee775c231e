#pragma once
#include <string>

namespace vorpel::platform {

// The calling thread's stack, rendered one numbered frame a line.
std::string capture_backtrace();

}  // namespace vorpel::platform
