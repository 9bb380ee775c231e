#pragma once
// What the relay waits for on one of its sockets before its next advance().

#include "platform/sockets.hpp"

namespace vorpel::relay {

using SocketWait = platform::SocketWait;

}  // namespace vorpel::relay
