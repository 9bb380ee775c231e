/*
 * Walks the line once with a single index: first the program name, then one argument per round of
 * the outer loop. Backslashes are counted before they are stored, because their meaning depends on
 * whether a quote follows. A quote left open runs to the end of the line.
 */
#include "platform/command_line_split.hpp"

namespace vorpel::platform {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t i = 0;

    // The program name knows no escapes: a path may end in a backslash.
    std::u16string program;
    bool quoted = false;
    while (i < line.size()) {
        const char16_t c = line[i++];
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && is_blank(c)) {
            break;
        } else {
            program += c;
        }
    }
    // Pushed even when empty, so the result has at least one element.
    arguments.push_back(std::move(program));

    while (true) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) break;
        std::u16string argument;
        quoted = false;
        while (i < line.size()) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            // Three backslashes and a quote give 3 / 2 = 1 backslash, and the odd one makes the
            // quote literal.
            if (i < line.size() && line[i] == u'"') {
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    // Steps over the first quote of the pair; the shared step below takes the
                    // second.
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            argument.append(backslashes, u'\\');
            if (i == line.size() || (!quoted && is_blank(line[i]))) break;
            argument += line[i++];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace vorpel::platform
