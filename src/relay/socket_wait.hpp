#pragma once
// What the relay waits for on one of its sockets before its next advance().

#include <cstdint>

#include "platform/sockets.hpp"

namespace vorpel::relay {

struct SocketWait {
    std::intptr_t socket;
    platform::SocketReadiness readiness;
};

}  // namespace vorpel::relay
