/*
 * Turns target fields, which may hold control characters, into text for a terminal or an error
 * message. One byte-wise escaper serves both public escape functions, with a flag for keeping line
 * breaks, tabs and backslashes. The listing and the summary build on the one-line form, and the
 * summary also cuts its lines to a width.
 */
#include "discovery/target_lines.hpp"

#include "text/hex.hpp"

namespace vorpel::discovery {
namespace {

// At most `width` characters of UTF-8 text, the last one "…" when cut.
std::string shortened(std::string_view text, std::size_t width) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so a cut falls between characters.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++characters == width) {
            // Room for this character only if it is the last one.
            std::size_t next = i + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            if (next == text.size()) return std::string(text);
            // The character at the limit gives way to the ellipsis: with width 3, "abc" stays
            // whole and "abcd" becomes "ab…".
            return std::string(text.substr(0, i)) + "…";
        }
    }
    return std::string(text);
}

std::string escaped(std::string_view text, bool keep_lines) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A carriage return counts as a line break only before a line feed; a lone one would let
        // later text overwrite the line, so it is escaped even in a report.
        const bool line_break = byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        if (keep_lines && (byte == '\\' || byte == '\t' || line_break)) {
            out += text[i];
            continue;
        }
        switch (byte) {
            // Doubling keeps a backslash followed by n in the input distinct from an escaped line
            // feed.
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += text::hex_text(byte, 2);
            continue;
        }
        // C1 controls (C2 80..C2 9F) and the line and paragraph separators (E2 80 A8/A9)
        // end a line in some terminals and editors.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00";
            out += text::hex_text(next, 2);
            ++i;
            continue;
        }
        if (byte == 0xE2 && next == 0x80 && i + 2 < text.size() &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string escape_for_line(std::string_view text) { return escaped(text, false); }

std::string escape_for_report(std::string_view text) { return escaped(text, true); }

std::string target_listing_line(std::size_t index, const TargetSummary& target) {
    std::string line = std::to_string(index);
    for (const std::string* field : {&target.id, &target.type, &target.title, &target.url}) {
        line.append("\t").append(escape_for_line(*field));
    }
    // The tab is written even without a WebSocket URL, so a line has six columns in either case.
    line += '\t';
    if (target.web_socket_debugger_url) line += escape_for_line(strip_ws_scheme(*target.web_socket_debugger_url).target);
    return line;
}

std::string describe_targets(const std::vector<TargetSummary>& targets, std::size_t most, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < targets.size() && i < most; ++i) {
        const auto& target = targets[i];
        // Escaping comes first, so the width limits what is printed; the indent is not counted.
        text += "\n  " + shortened(escape_for_line(target.id + "  " + target.type + "  " + target.title), width);
    }
    if (targets.size() > most) text += "\n  … and " + std::to_string(targets.size() - most) + " more";
    return text;
}

}  // namespace vorpel::discovery
