// Where no trampolines are written for the processor, the toolkit libraries are
// linked as usual and there is nothing to load.

#include <dlfcn.h>

#include "window/gtk/toolkit_loader.hpp"

namespace vorpel::window {

platform::PlatformResult<void> load_gtk() { return {}; }
platform::PlatformResult<void> load_webkit() { return {}; }

// The linked libraries are in the global scope; a function a release lacks is simply not there.
void* find_optional_webkit_function(const char* name) { return dlsym(RTLD_DEFAULT, name); }

}  // namespace vorpel::window
