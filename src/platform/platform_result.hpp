#pragma once
// Platform calls report failures as ready-made text (for a system error: the
// system's message followed by " (os error N)"); the portable code turns that
// text into an error value. This keeps the platform layer free of the rest.

#include <expected>
#include <string>

namespace vorpel::platform {

template <class T>
using PlatformResult = std::expected<T, std::string>;

}  // namespace vorpel::platform
