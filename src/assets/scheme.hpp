#pragma once
// The records through which a webview host hands a request under the custom
// scheme to its handler and takes the answer back.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpel::assets {

struct SchemeRequest {
    std::string method;
    std::string uri;  // e.g. devtools://localhost/js_app.html?ws=...
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::byte> body;
};

struct SchemeResponse {
    std::uint16_t status = 0;
    // Static strings: the handler adds only "content-type".
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    // A view of static bytes (the asset store or a fixed text); never a copy.
    std::span<const std::byte> body;
};

// One-shot: the handler calls it exactly once.
using SchemeResponder = std::move_only_function<void(SchemeResponse)>;

using SchemeHandler = void (*)(std::string_view webview_id, SchemeRequest request, SchemeResponder responder);

}  // namespace vorpel::assets
