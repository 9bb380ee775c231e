#pragma once
#include <string>

#include "base/error.hpp"

namespace vorpel::main {

// The report written to standard error for an error value: "Error: " and the
// outermost message, then "Caused by:" with the causes (numbered when there
// are two or more), then "Stack backtrace:" when a call stack was recorded.
// Always ends in a line feed.
std::string format_error_report(const base::Error& error);

// Writes the report to standard error (and where a user would lose it, shows
// it: platform::show_report_if_console_closes), then ends the process with status 1.
[[noreturn]] void end_with_error_report(const base::Error& error);

}  // namespace vorpel::main
