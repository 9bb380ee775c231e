#pragma once
// Hands an address to the user's default web browser. Implemented per
// toolkit (gtk/ through GIO, win32/ through the shell).

#include <string_view>

namespace vorpel::window {

// Starts the default browser on `address` and returns at once; a failure is
// not reported, since the user only sees that the link did not open.
void open_in_default_browser(std::string_view address);

}  // namespace vorpel::window
