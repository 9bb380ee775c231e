/*
 * Collects up to 128 return addresses, has them turned into text and demangles the function name
 * inside each text where it can. A frame that cannot be demangled keeps its raw text.
 */
#include "platform/backtrace.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vorpel::platform {
namespace {

// backtrace_symbols gives "binary(mangled+0x12) [0xaddr]": demangle the symbol when there is one.
std::string render_frame(const char* symbol) {
    std::string text = symbol;
    const auto open = text.find('(');
    // The search starts at the parenthesis, so a plus sign in the binary's path is not taken for
    // the offset. "app(_Z1fv+0x12)" becomes "app(f()+0x12)"; "app(+0x12)" has no name and stays.
    const auto plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled) return text;
    return text.substr(0, open + 1) + demangled.get() + text.substr(plus);
}

}  // namespace

std::string capture_backtrace() {
    void* frames[128];
    const int count = ::backtrace(frames, 128);
    // One allocation holds the pointers and their strings, so a single free releases both.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    std::string rendered;
    // Frame 0 is this function itself.
    for (int i = 1; i < count; ++i) {
        const std::string number = std::to_string(i - 1);
        rendered += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + ": ";
        rendered += symbols ? render_frame(symbols.get()[i]) : "<unknown>";
        rendered += '\n';
    }
    return rendered;
}

}  // namespace vorpel::platform
