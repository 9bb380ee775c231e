#pragma once
// GTK and WebKitGTK are loaded when the window is opened, not when the process
// starts: linking WebKitGTK costs every run about 100 ms of relocations and
// constructors, which a --print-url run would pay for nothing.

#include "platform/platform_result.hpp"

namespace vorpel::window {

// Loads libgtk-3 (once); the dynamic loader's message on failure.
platform::PlatformResult<void> load_gtk();

// Loads libwebkit2gtk-4.1 (once); the dynamic loader's message on failure.
platform::PlatformResult<void> load_webkit();

// A WebKitGTK function that older releases lack, or nullptr; after load_webkit().
// Only what the program can do without is looked up here (toolkit_symbols.inc
// lists what it cannot).
void* find_optional_webkit_function(const char* name);

}  // namespace vorpel::window
