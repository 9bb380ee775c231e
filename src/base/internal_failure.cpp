/*
 * Puts the whole report into one string, hands it over in a single write, and ends the process
 * whether or not that write succeeded.
 */
#include "base/internal_failure.hpp"

#include <string>

#include "platform/console.hpp"
#include "platform/process.hpp"

namespace vorpel::base {

void internal_failure(std::string_view condition, std::source_location where) {
    std::string line = "thread '" + platform::current_thread_name() + "' failed at " + where.file_name() + ":" +
                       std::to_string(where.line()) + ": " + std::string(condition) + "\n";
    (void)platform::write_console(platform::ConsoleStream::standard_error, line);
    platform::exit_process(INTERNAL_FAILURE_STATUS);
}

}  // namespace vorpel::base
