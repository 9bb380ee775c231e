#pragma once
#include <string>
#include <vector>

#include "platform/platform_result.hpp"

namespace vorpel::platform {

// Prepares the process's standard streams and signals for a run. Call first.
void initialise_process();

// The arguments after the program name, each as UTF-8, or a description of the
// first element (the program name included) that cannot be held as Unicode text.
// On Windows the list comes from the process's wide command line and argc/argv
// are not used.
PlatformResult<std::vector<std::string>> process_arguments(int argc, char** argv);

// Ends the process with `status` after standard output has been flushed. In
// sanitizer builds the leak check runs first: a leak ends the process with the
// sanitizer's report and exit code instead.
[[noreturn]] void exit_process(int status);

// A name for the calling thread, "main" for the process's main thread.
std::string current_thread_name();

}  // namespace vorpel::platform
