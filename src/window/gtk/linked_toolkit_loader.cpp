// Where no trampolines are written for the processor, the toolkit libraries are
// linked as usual and there is nothing to load.

#include "window/gtk/toolkit_loader.hpp"

namespace vorpel::toolkit {

platform::PlatformResult<void> load_gtk() { return {}; }
platform::PlatformResult<void> load_webkit() { return {}; }

}  // namespace vorpel::toolkit
