#pragma once
#include <string>

#include "base/error.hpp"

namespace vorpel::main {

// The report written to standard error for an error value: "Error: " and the
// outermost message, then "Caused by:" with the causes (numbered when there
// are two or more), then "Stack backtrace:" when a call stack was recorded.
// Always ends in a line feed.
std::string format_error_report(const base::Error& error);

}  // namespace vorpel::main
