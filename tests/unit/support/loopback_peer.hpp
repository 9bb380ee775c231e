#pragma once
// A scripted HTTP peer on 127.0.0.1 for tests of the target list fetch: it
// accepts connections on a thread of its own, reads each request head and
// answers as the test says.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.hpp"

namespace vorpel::test {

class LoopbackPeer {
public:
    // What to send for a request: nothing keeps the connection open and silent;
    // otherwise the bytes (empty: none), then the connection is closed.
    using Answer = std::function<std::optional<std::string>(const std::string& request)>;

    // `piece`: the bytes go out in pieces of this size with a short pause
    // between them (0: all at once).
    explicit LoopbackPeer(Answer answer, std::size_t piece = 0);
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;
    ~LoopbackPeer();

    platform::IpEndpoint endpoint() const;
    std::string address() const;  // "127.0.0.1:{port}"
    std::vector<std::string> requests() const;

    // A loopback port on which nothing listens.
    static platform::IpEndpoint refusing_endpoint();

private:
    void serve();
    void answer(int connection);

    Answer answer_;
    std::size_t piece_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;  // silent connections, closed at the end
    std::thread thread_;
};

}  // namespace vorpel::test
