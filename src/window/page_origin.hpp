#pragma once
// Whether a document's address belongs to the page that holds the embedder's
// binding. Used by the webview hosts before they trust what a page posts or
// run a script in it.

#include <string_view>

namespace vorpel::window {

// True when `address` is at `origin` ("scheme://host" or "scheme://host:port"):
// scheme, host and port compared whole, without regard to case. An address
// with user information ("http://name@host/") never matches, nor does one
// without "://".
bool is_at_origin(std::string_view address, std::string_view origin);

}  // namespace vorpel::window
