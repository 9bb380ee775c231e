// libFuzzer harness: the JSON reader, and the target selection and listing on
// top of it, with any bytes as the /json body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.hpp"
#include "discovery/target_lines.hpp"
#include "discovery/targets.hpp"
#include "discovery/ws_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorpel;
    using namespace vorpel::discovery;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto document = json::parse(body);
    const auto targets = read_target_list(body);
    // A list of targets is read exactly when the body is a JSON list.
    if (targets.has_value() != (document && document->is_array())) std::abort();

    // The selector is the body's first line, so that it can match what follows.
    const std::string_view selector = body.substr(0, body.find('\n'));
    (void)select_ws_target(body);
    (void)select_ws_target(body, selector);
    if (targets) {
        for (std::size_t i = 0; i < targets->size(); ++i) {
            const std::string line = target_listing_line(i, (*targets)[i]);
            if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
        }
        (void)describe_targets(*targets);
    }
    return 0;
}
