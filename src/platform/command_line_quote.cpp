#include "platform/command_line_quote.hpp"

namespace vorpel::platform {
namespace {

bool needs_quotes(const std::u16string& argument) {
    return argument.empty() || argument.find_first_of(u" \t\n\v\"") != std::u16string::npos;
}

void append_quoted(std::u16string& line, const std::u16string& argument) {
    line += u'"';
    std::size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there they are doubled, and the quote escaped.
        line.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote they are doubled too.
    line.append(2 * backslashes, u'\\');
    line += u'"';
}

}  // namespace

std::u16string quote_command_line(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += u' ';
        const std::u16string& argument = arguments[i];
        if (i == 0) {
            // The program name knows no escapes: quotes around it, and nothing more.
            const bool quoted = argument.empty() || argument.find_first_of(u" \t") != std::u16string::npos;
            line += quoted ? u"\"" + argument + u"\"" : argument;
        } else if (needs_quotes(argument)) {
            append_quoted(line, argument);
        } else {
            line += argument;
        }
    }
    return line;
}

}  // namespace vorpel::platform
