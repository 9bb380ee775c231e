#pragma once
// The texts of the two ways opening the inspector window can fail. The webview
// one names the runtime that is most often missing on each platform.

#include <string_view>

namespace vorpel::window {

inline constexpr std::string_view WINDOW_FAILED_CONTEXT = "failed to create inspector window";

inline constexpr std::string_view WEBVIEW_FAILED_CONTEXT_WEBVIEW2 =
    "failed to create webview (is the WebView2 runtime installed?)";
inline constexpr std::string_view WEBVIEW_FAILED_CONTEXT_WEBKITGTK =
    "failed to create webview (is the WebKitGTK runtime installed?)";

inline constexpr std::string_view WEBVIEW_LOST_CONTEXT = "the inspector window's webview stopped";

#ifdef _WIN32
inline constexpr std::string_view WEBVIEW_FAILED_CONTEXT = WEBVIEW_FAILED_CONTEXT_WEBVIEW2;
#else
inline constexpr std::string_view WEBVIEW_FAILED_CONTEXT = WEBVIEW_FAILED_CONTEXT_WEBKITGTK;
#endif

}  // namespace vorpel::window
