#pragma once
// A broken invariant is not an error value: it ends the process with status 101
// after one short line on standard error naming the thread, the place and the
// condition.

#include <source_location>
#include <string_view>

namespace vorpel::base {

inline constexpr int INTERNAL_FAILURE_STATUS = 101;

[[noreturn]] void internal_failure(std::string_view condition,
                                   std::source_location where = std::source_location::current());

}  // namespace vorpel::base
