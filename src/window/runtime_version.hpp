#pragma once
// The version of an installed WebView2 runtime, as the last part of the folder
// its EdgeUpdate registration names (…\EdgeWebView\Application\120.0.2210.91),
// and whether it is new enough for the interfaces the program calls.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorpel::window {

using RuntimeVersion = std::array<unsigned, 4>;

// The first runtime that has every interface the program cannot do without.
inline constexpr RuntimeVersion OLDEST_USABLE_RUNTIME = {86, 0, 616, 0};

// The four numbers of the folder's last part (after the last \ or /, trailing
// separators ignored); nothing when it is not four dot-separated numbers.
std::optional<RuntimeVersion> runtime_version_of_folder(std::string_view folder);

// "86.0.616.0": the version as the runtime's folder names it.
std::string runtime_version_text(const RuntimeVersion& version);

// True for a version at or after OLDEST_USABLE_RUNTIME.
bool is_usable_runtime(const RuntimeVersion& version);

}  // namespace vorpel::window
