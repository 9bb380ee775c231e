/*
 * Carries one client from its handshake to the close. read_head collects and checks the request,
 * then queues either the refusal for the client or the rewritten request for the target;
 * connect_next finds an endpoint to connect to, and relay_bytes moves bytes with flush and fill.
 * When a socket can go no further for now, the step returns and the same phase resumes on the next
 * advance.
 */
#include "relay/relay_connection.hpp"

#include <algorithm>
#include <variant>

namespace vorpel::relay {
namespace {

constexpr std::size_t RECEIVE_CHUNK = 256 * 1024;

}  // namespace

RelayConnection::RelayConnection(platform::NonblockingConnection client, platform::MonotonicClock::time_point accepted_at)
    : accepted_at_(accepted_at), client_(std::move(client)) {}

// The phases are tested in the order they follow one another, so one call can go from a whole
// handshake to relaying, or from relaying to the close, without another wait.
void RelayConnection::advance(const HandshakeRules& rules, const RelayTarget& target) {
    if (phase_ == Phase::reading_head) read_head(rules, target);
    if (phase_ == Phase::refusing) {
        if (!flush(client_, to_client_) || to_client_.empty()) phase_ = Phase::closed;
    }
    if (phase_ == Phase::connecting) {
        // Three outcomes: an error moves on to the next endpoint, false means still under way and
        // leaves the phase as it is, true starts the relaying.
        auto connected = target_->connect_result();
        while (!connected) {
            connect_next();
            if (phase_ == Phase::closed) return;
            connected = target_->connect_result();
        }
        if (*connected) phase_ = Phase::relaying;
    }
    if (phase_ == Phase::relaying) relay_bytes();
    if (phase_ == Phase::draining) {
        auto& socket = draining_to_client_ ? client_ : *target_;
        auto& queue = draining_to_client_ ? to_client_ : to_target_;
        if (!flush(socket, queue) || queue.empty()) phase_ = Phase::closed;
    }
    if (phase_ == Phase::closed) target_.reset();
}

void RelayConnection::read_head(const HandshakeRules& rules, const RelayTarget& target) {
    std::size_t end = std::string::npos;
    while (end == std::string::npos) {
        // One byte past the limit is enough to know the head is too long.
        const std::size_t room = HANDSHAKE_HEAD_LIMIT + 1 - head_.size();
        // The string is grown for the receive, then cut back to what came. With 100 bytes held the
        // room is 8193 - 100 = 8093; it cannot be 0 here, since a head of 8193 bytes ends the
        // loop.
        const std::size_t before = head_.size();
        head_.resize(before + room);
        auto received = client_.receive_some(std::as_writable_bytes(std::span(head_).subspan(before)));
        head_.resize(before + (received && *received ? **received : 0));
        if (!received || (*received && **received == 0)) {
            phase_ = Phase::closed;
            return;
        }
        if (!*received) return;
        end = request_head_end(head_);
        // An overlong head is handed over whole, so that rewrite_handshake refuses it and the
        // client gets its 403.
        if (end == std::string::npos && head_.size() > HANDSHAKE_HEAD_LIMIT) end = head_.size();
    }
    auto rewritten = rewrite_handshake(std::string_view(head_).substr(0, end), rules,
                                       HandshakeDestination{target.authority, target.path});
    if (std::holds_alternative<Refused>(rewritten)) {
        to_client_.append(FORBIDDEN_RESPONSE);
        phase_ = Phase::refusing;
        return;
    }
    to_target_.append(std::get<std::string>(rewritten));
    // The frontend waits for the answer before it sends a frame, but whatever came is passed on untouched.
    to_target_.append(std::string_view(head_).substr(end));
    head_ = std::string();
    endpoints_ = target.endpoints;
    phase_ = Phase::connecting;
    connect_next();
}

// next_endpoint_ only goes forward, so an endpoint that failed is not tried again, and an empty
// list closes the connection at once.
void RelayConnection::connect_next() {
    target_.reset();
    while (!target_ && next_endpoint_ < endpoints_.size()) {
        auto connection = platform::NonblockingConnection::start_connect(endpoints_[next_endpoint_++]);
        if (connection.has_value()) target_.emplace(std::move(connection).value());
    }
    if (!target_) phase_ = Phase::closed;
}

void RelayConnection::relay_bytes() {
    // Round after round until neither side moves (a socket watched once may not say again what it
    // has), but not for ever: the window's loop has other work, and a busy socket is ready again at once.
    for (int round = 0; round < 16; ++round) {
        const std::size_t before = to_target_.size() + to_client_.size();
        if (!flush(client_, to_client_) || !flush(*target_, to_target_)) {
            phase_ = Phase::closed;  // a side that fails cannot be written to: nothing left to deliver
            return;
        }
        const bool client_open = fill(client_, to_target_);
        const bool target_open = fill(*target_, to_client_);
        if (!client_open || !target_open) {
            // The side still open gets what is queued for it. If both ended in the same round this
            // is false, and to_target_ is the queue sent out.
            draining_to_client_ = client_open;
            phase_ = Phase::draining;
            return;
        }
        if (to_target_.size() + to_client_.size() == before) return;
    }
}

bool RelayConnection::flush(platform::NonblockingConnection& socket, ByteQueue& queue) {
    while (!queue.empty()) {
        auto sent = socket.send_some(queue.front());
        if (!sent) return false;
        // The socket takes no more for now, which is no failure; callers look at the queue to
        // learn whether everything went.
        if (!*sent) return true;
        queue.consume(**sent);
    }
    return true;
}

bool RelayConnection::fill(platform::NonblockingConnection& socket, ByteQueue& queue) {
    while (queue.size() < QUEUE_LIMIT) {
        // With 1,000,000 bytes queued the room is 1,048,576 - 1,000,000 = 48,576, less than a
        // chunk, so the queue cannot pass the limit.
        const std::size_t room = std::min(RECEIVE_CHUNK, QUEUE_LIMIT - queue.size());
        auto received = socket.receive_some(queue.reserve(room));
        if (!received || (*received && **received == 0)) {
            // reserve() has already lengthened the queue; without commit(0) the unused room would
            // be sent as data.
            queue.commit(0);
            return false;
        }
        if (!*received) {
            queue.commit(0);
            return true;
        }
        queue.commit(**received);
    }
    return true;
}

std::vector<SocketWait> RelayConnection::waits() const {
    using platform::SocketReadiness;
    switch (phase_) {
        case Phase::reading_head: return {{client_.handle(), SocketReadiness::readable}};
        case Phase::refusing: return {{client_.handle(), SocketReadiness::writable}};
        case Phase::connecting: return {{target_->handle(), SocketReadiness::writable}};
        case Phase::draining:
            return {{draining_to_client_ ? client_.handle() : target_->handle(), SocketReadiness::writable}};
        case Phase::closed: return {};
        case Phase::relaying: break;
    }
    std::vector<SocketWait> waits;
    const auto side = [&waits](std::intptr_t socket, const ByteQueue& outgoing, const ByteQueue& incoming) {
        const bool write = !outgoing.empty();
        // A side left out of the list has a full incoming queue. That is the other side's outgoing
        // one, so the other side is then waited on for writing.
        const bool read = incoming.size() < QUEUE_LIMIT;
        if (write || read) {
            waits.push_back({socket, write && read ? SocketReadiness::readable_or_writable
                                     : write       ? SocketReadiness::writable
                                                   : SocketReadiness::readable});
        }
    };
    side(client_.handle(), to_client_, to_target_);
    side(target_->handle(), to_target_, to_client_);
    return waits;
}

}  // namespace vorpel::relay
