#pragma once
// Where the WebView2 runtime keeps the webview's profile.

#include <string>

#include "platform/platform_result.hpp"

namespace vorpel::window {

// WEBVIEW2_USER_DATA_FOLDER when set; otherwise
// %LOCALAPPDATA%\vorpel_inspector\WebView2 (the user's known folder, not the
// environment's word for it), created if need be. Never the executable's
// folder: a copied .exe may sit on a network share, where the runtime's
// profile does not work well, or in a folder several users share, while a
// profile may only be shared within one logon session.
platform::PlatformResult<std::wstring> user_data_folder();

}  // namespace vorpel::window
