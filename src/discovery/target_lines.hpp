#pragma once
// The targets of a list as lines of text: the listing that --list prints, and
// the summary in the error of a selector that matches nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/targets.hpp"

namespace vorpel::discovery {

// `text` on one line: a backslash doubled, tab, line feed and carriage return as
// \t \n \r, other control characters as \xHH (C0, DEL) or \uHHHH (C1, U+2028, U+2029).
std::string escape_for_line(std::string_view text);

// `text` for a report of several lines: control characters written as
// escape_for_line writes them, except line feed, CR LF and tab, which stay; a
// backslash stays single. Ordinary text (even a pretty-printed target list)
// passes unchanged, and no escape sequence reaches a terminal.
std::string escape_for_report(std::string_view text);

// One line of the target listing, without its line feed: index, id, type, title,
// url and the WebSocket target (its scheme stripped), separated by tabs, each escaped.
std::string target_listing_line(std::size_t index, const TargetSummary& target);

// The targets for an error message: "id  type  title" per line, escaped, each
// at most `width` characters, at most `most` lines and then a count of the rest.
std::string describe_targets(const std::vector<TargetSummary>& targets, std::size_t most = 20,
                             std::size_t width = 100);

}  // namespace vorpel::discovery
