#pragma once
// The script every node process of a launched command loads first, compiled in
// from src/launch/scripts/preload.js (tools/embed_scripts.py).

#include <string_view>

namespace vorpel::launch {

extern const std::string_view PRELOAD_SCRIPT;

// The script's name in the inspector of the process that loads it (its
// sourceURL), the same in every folder it is written to: nothing the user
// wrote, it is kept out of the debugger's view.
inline constexpr std::string_view PRELOAD_SCRIPT_URL = "vorpel-inspector-preload.js";

}  // namespace vorpel::launch
