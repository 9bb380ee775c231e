#pragma once
// Environment variables the toolkit reads. They are set before GTK or WebKit
// start a thread of their own: setenv while another thread reads the
// environment is undefined behaviour.

#include <optional>
#include <string>
#include <vector>

namespace vorpel::window {

// Called once, before the toolkit is initialised.
void prepare_process_environment();

// Sets `name` in this process's environment for the toolkit and WebKit's
// processes, and notes the value the user's environment had.
void set_toolkit_variable(const char* name, const char* value);

// A variable set for the toolkit, with the value the user's environment had
// (none when it was unset): a program started for the user gets that back.
struct ToolkitVariable {
    std::string name;
    std::optional<std::string> user_value;
};
const std::vector<ToolkitVariable>& toolkit_variables();

// The locale that the user's environment names (LC_ALL, LC_MESSAGES or LANG),
// as it was before prepare_process_environment; empty when none is named.
const std::string& user_locale_name();

}  // namespace vorpel::window
