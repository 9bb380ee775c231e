#pragma once
#include <string_view>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

enum class ConsoleStream { standard_output, standard_error };

// Writes UTF-8 text whole and at once (nothing is held back in a buffer, so a
// line leaves the process as soon as it is written). A stream that does not
// exist swallows the text and reports success; any other failure is returned.
PlatformResult<void> write_console(ConsoleStream stream, std::string_view text);

// Shows an error report in a message box when the console it was written to
// closes with the process (Windows, started from Explorer: the console is the
// program's own), so that the report does not vanish unread. Elsewhere nothing.
void show_report_if_console_closes(std::string_view report);

}  // namespace vorpel::platform
