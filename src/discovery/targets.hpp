#pragma once
// The targets an inspector endpoint lists in its /json body, for choosing one
// by a selector and for showing them to people one per line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/json.hpp"

namespace vorpel::discovery {

// One element of the target list. A member that is missing or not a string
// reads as empty (the WebSocket address as nothing).
struct TargetSummary {
    std::string id;
    std::string type;
    std::string title;
    std::string url;
    std::optional<std::string> web_socket_debugger_url;
    bool operator==(const TargetSummary&) const = default;
};

// Parses the body, failing with "inspector /json was not valid JSON" over the reader's report.
base::Result<json::Value> parse_target_list(std::string_view body);

// The elements of a parsed list, in order; empty when the document is not a list.
std::vector<TargetSummary> target_summaries(const json::Value& document);

// The targets of a body that must hold a JSON list; otherwise
// "no target list in inspector /json: {body}".
base::Result<std::vector<TargetSummary>> read_target_list(std::string_view body);

// `text` on one line: a backslash doubled, tab, line feed and carriage return as
// \t \n \r, other control characters as \xHH (C0, DEL) or \uHHHH (C1, U+2028, U+2029).
std::string escape_for_line(std::string_view text);

// One line of the target listing, without its line feed: index, id, type, title,
// url and the WebSocket target (its scheme stripped), separated by tabs, each escaped.
std::string target_listing_line(std::size_t index, const TargetSummary& target);

// The targets for an error message: "id  type  title" per line, escaped, each
// at most `width` characters, at most `most` lines and then a count of the rest.
std::string describe_targets(const std::vector<TargetSummary>& targets, std::size_t most = 20,
                             std::size_t width = 100);

}  // namespace vorpel::discovery
