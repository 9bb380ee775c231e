#pragma once
// NODE_OPTIONS for the launched command: the user's own, then our preload.

#include <filesystem>
#include <optional>
#include <string>

namespace vorpel::launch {

// `user_options` (the user's NODE_OPTIONS, if any) followed by
// `--require "<preload>"`, the path quoted as node reads NODE_OPTIONS: in
// double quotes, with a backslash before each backslash and double quote.
std::string node_options_with_preload(const std::optional<std::string>& user_options,
                                      const std::filesystem::path& preload);

}  // namespace vorpel::launch
