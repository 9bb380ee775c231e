#pragma once
// The resolver asked on a thread of its own: a name server that is slow to
// answer must not hold up the window's loop, which only looks, when it likes,
// whether the answer has come.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

using Endpoints = base::Result<std::vector<platform::IpEndpoint>>;
// resolve_socket_addresses, or a stand-in for a test; called on another thread.
using Resolver = std::function<Endpoints(std::string_view address)>;

class BackgroundResolution {
public:
    // Starts resolving `address` at once.
    BackgroundResolution(std::string address, Resolver resolver);
    BackgroundResolution(BackgroundResolution&&) noexcept = default;
    BackgroundResolution& operator=(BackgroundResolution&&) noexcept = default;
    // Does not wait: a resolver still at work finishes on its own, and its answer is dropped.
    ~BackgroundResolution() = default;

    // The answer once it has come; nothing before.
    std::optional<Endpoints> take();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vorpel::discovery
