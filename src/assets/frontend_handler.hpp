#pragma once
// Answers the webview's requests under the custom scheme from the asset store.

#include <string_view>

#include "assets/scheme.hpp"

namespace vorpel::assets {

// The Content-Type value for a path, by the extension after its last '.'.
std::string_view content_type_for(std::string_view path);

// Serves the asset named by the path of `request.uri` (leading '/' removed,
// empty → "js_app.html") with status 200, or a plain-text 404. Calls
// `responder` exactly once, before returning. Reads nothing but the URI.
void serve_frontend_request(std::string_view webview_id, SchemeRequest request, SchemeResponder responder);

}  // namespace vorpel::assets
