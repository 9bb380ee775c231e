#pragma once
// Where the relay sends a handshake it accepts: the shown target.

#include <string>
#include <vector>

#include "platform/sockets.hpp"

namespace vorpel::relay {

struct RelayTarget {
    std::string authority;                       // "host:port", the target's own Host
    std::string path;                            // "/devtools/page/…"
    std::vector<platform::IpEndpoint> endpoints;  // where that host is, tried in order
};

}  // namespace vorpel::relay
