#pragma once
// The script every node process of a launched command loads first, compiled in
// from src/launch/scripts/preload.js (tools/embed_scripts.py).

#include <string_view>

namespace vorpel::launch {

extern const std::string_view PRELOAD_SCRIPT;

}  // namespace vorpel::launch
