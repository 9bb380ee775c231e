#pragma once
// The program's error value: a chain of messages, outermost first, with an
// optional call stack recorded when the failure first became an error value.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vorpel::base {

class Error {
public:
    // A new error value from a message; records the call stack when recording is on.
    static Error from_message(std::string message);

    // Wraps this error in a context message: the context becomes entry 0 and the
    // old chain its causes. The recorded call stack (if any) is kept, not renewed.
    [[nodiscard]] Error context(std::string message) &&;

    // Entry 0 is the outermost message; each later entry is the cause of the one before.
    const std::vector<std::string>& chain() const { return chain_; }
    const std::optional<std::string>& backtrace() const { return backtrace_; }

private:
    explicit Error(std::string message);
    std::vector<std::string> chain_;
    std::optional<std::string> backtrace_;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for `std::unexpected(Error::from_message(...))`.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error::from_message(std::move(message)));
}

// Passes a failed result on with one more context message; a success is unchanged.
template <class T>
Result<T> with_context(Result<T> result, std::string message) {
    if (result) return result;
    return std::unexpected(std::move(result.error()).context(std::move(message)));
}

}  // namespace vorpel::base
