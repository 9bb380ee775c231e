#pragma once
// Environment variables the toolkit reads. They are set before GTK or WebKit
// start a thread of their own: setenv while another thread reads the
// environment is undefined behaviour.

#include <string>

namespace vorpel::window {

// Called once, before the toolkit is initialised.
void prepare_process_environment();

// The locale that the user's environment names (LC_ALL, LC_MESSAGES or LANG),
// as it was before prepare_process_environment; empty when none is named.
const std::string& user_locale_name();

}  // namespace vorpel::window
