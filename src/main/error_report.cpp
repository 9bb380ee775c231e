#include "main/error_report.hpp"

#include <cstddef>

#include "discovery/target_lines.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

namespace vorpel::main {
namespace {

// Appends `message` with `indent` written after every line feed inside it.
// Messages quote what an endpoint sent: no control character other than a
// line feed or a tab reaches the terminal as it is.
void append_indented(std::string& report, std::string_view message, std::string_view indent) {
    for (char c : discovery::escape_for_report(message)) {
        report += c;
        if (c == '\n') report += indent;
    }
}

std::string right_aligned(std::size_t number, std::size_t width) {
    std::string text = std::to_string(number);
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string format_error_report(const base::Error& error) {
    const auto& chain = error.chain();
    std::string report = "Error: ";
    append_indented(report, chain.front(), "");
    const std::size_t causes = chain.size() - 1;
    if (causes > 0) {
        report += "\n\nCaused by:";
        for (std::size_t i = 1; i < chain.size(); ++i) {
            report += '\n';
            if (causes == 1) {
                report += "    ";
                append_indented(report, chain[i], "    ");
            } else {
                report += right_aligned(i - 1, 5) + ": ";
                append_indented(report, chain[i], "       ");
            }
        }
    }
    if (const auto& backtrace = error.backtrace()) {
        std::string_view frames = *backtrace;
        while (!frames.empty() && (frames.back() == ' ' || frames.back() == '\n' || frames.back() == '\r' ||
                                   frames.back() == '\t')) {
            frames.remove_suffix(1);
        }
        report += "\n\nStack backtrace:\n";
        report += frames;
    }
    report += '\n';
    return report;
}

void end_with_error_report(const base::Error& error) {
    const std::string report = format_error_report(error);
    // A standard error that cannot be written loses the report; the status stays 1.
    (void)platform::write_console(platform::ConsoleStream::standard_error, report);
    platform::show_report_if_console_closes(report);
    platform::exit_process(1);
}

}  // namespace vorpel::main
