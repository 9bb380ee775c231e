#pragma once
// One connection through the relay: the frontend's socket, and once its
// handshake is accepted the target's. A passive state machine: advance() goes
// as far as it can without blocking, waits() says what to wait for next.
//
// Each direction holds at most QUEUE_LIMIT bytes: while one is full, the side
// that fills it is not read, so a peer that stops reading stops its sender
// instead of growing our memory.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/sockets.hpp"
#include "relay/byte_queue.hpp"
#include "relay/handshake.hpp"
#include "relay/relay_target.hpp"
#include "relay/socket_wait.hpp"

namespace vorpel::relay {

inline constexpr std::size_t QUEUE_LIMIT = 1024 * 1024;

class RelayConnection {
public:
    // `client` was accepted at `accepted_at`.
    RelayConnection(platform::NonblockingConnection client, platform::MonotonicClock::time_point accepted_at);

    // `rules` and `target` are read when the handshake is complete: a target
    // shown after the connection came is the one it goes to.
    void advance(const HandshakeRules& rules, const RelayTarget& target);
    std::vector<SocketWait> waits() const;
    bool closed() const { return phase_ == Phase::closed; }
    // The client has not yet sent a whole handshake.
    bool awaiting_handshake() const { return phase_ == Phase::reading_head; }
    // The client has sent nothing at all yet.
    bool silent() const { return phase_ == Phase::reading_head && head_.empty(); }
    platform::MonotonicClock::time_point accepted_at() const { return accepted_at_; }

private:
    enum class Phase {
        reading_head,  // the frontend's handshake is coming
        refusing,      // sending 403, then closing
        connecting,    // to the target's endpoints in turn
        relaying,      // bytes both ways
        draining,      // one side has ended: what is queued for the other goes, then the close
        closed,
    };

    void read_head(const HandshakeRules& rules, const RelayTarget& target);
    void connect_next();
    void relay_bytes();
    // Sends what `queue` holds to `socket`; false when the socket failed.
    static bool flush(platform::NonblockingConnection& socket, ByteQueue& queue);
    // Receives from `socket` into `queue` up to QUEUE_LIMIT; false when the socket ended or failed.
    static bool fill(platform::NonblockingConnection& socket, ByteQueue& queue);

    Phase phase_ = Phase::reading_head;
    platform::MonotonicClock::time_point accepted_at_;
    platform::NonblockingConnection client_;
    std::optional<platform::NonblockingConnection> target_;
    std::string head_;
    std::vector<platform::IpEndpoint> endpoints_;  // of the target, for the connect
    std::size_t next_endpoint_ = 0;
    ByteQueue to_target_;
    ByteQueue to_client_;
    bool draining_to_client_ = false;  // which side survives in `draining`
};

}  // namespace vorpel::relay
