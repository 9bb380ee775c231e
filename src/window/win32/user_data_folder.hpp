#pragma once
// Where the WebView2 runtime keeps the webview's profile.

#include <optional>
#include <string>

namespace vorpel::window {

// Nothing (the runtime's default, a folder beside the executable) when the
// executable's folder can be written; otherwise
// %LOCALAPPDATA%\vorpel_inspector\WebView2, created if need be, since a
// program installed under Program Files may not write beside itself.
std::optional<std::wstring> user_data_folder();

}  // namespace vorpel::window
