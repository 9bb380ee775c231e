#pragma once
// Moments of the program's start-up, for the benchmarks: written only when
// VORPEL_INSPECTOR_MOMENTS names a file, one line per moment appended to it,
// "<steady clock in ns> <what>". Without the variable nothing is done beyond
// reading it once. Safe from any thread.

#include <string_view>

namespace vorpel::platform {

// Whether moments are being written (the variable names a file that opened).
bool moments_logged();

// Appends "<now> <what>" when moments are logged.
void log_moment(std::string_view what);

}  // namespace vorpel::platform
