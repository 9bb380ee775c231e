/*
 * Builds error values: the constructor starts the chain with one message and may capture the call
 * stack, while context() only puts further messages in front.
 */
#include "base/error.hpp"

#include "platform/backtrace.hpp"
#include "platform/environment.hpp"

namespace vorpel::base {
namespace {

// Recording is on only when the variable is exactly "1".
bool backtrace_recording_enabled() {
    // Read once: the switch holds for the whole process.
    static const bool enabled = platform::environment_variable("VORPEL_INSPECTOR_BACKTRACE") == "1";
    return enabled;
}

}  // namespace

Error::Error(std::string message) {
    chain_.push_back(std::move(message));
    if (backtrace_recording_enabled()) backtrace_ = platform::capture_backtrace();
}

Error Error::from_message(std::string message) { return Error(std::move(message)); }

Error Error::context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
}

}  // namespace vorpel::base
