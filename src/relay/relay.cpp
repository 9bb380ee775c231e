/*
 * Runs the listener and the list of connections from the caller's event loop. waits and wake_at
 * say when to come back; advance accepts who is waiting, moves the connections on and removes the
 * finished and the late ones. New connections go to the back and erasing keeps the order, which
 * drop_one_over_the_limit relies on to find the newest.
 */
#include "relay/relay.hpp"

#include <algorithm>
#include <iterator>
#include <random>

#include "text/hex.hpp"

namespace vorpel::relay {

std::string random_path() {
    // The system's entropy source (getrandom, or RtlGenRandom under MinGW), not a seeded generator.
    std::random_device source;
    std::string path = "/";
    // Four draws of eight digits give 32, so the path is 33 characters long with its slash.
    for (int i = 0; i < 4; ++i) path += text::hex_text(source(), 8);
    return path;
}

base::Result<Relay> Relay::open(std::vector<std::string> allowed_origins, RelayTarget target) {
    auto listener = platform::ListeningSocket::listen_on_loopback();
    if (!listener) return base::fail("failed to listen on the loopback interface: " + listener.error());
    return Relay(std::move(*listener), HandshakeRules{random_path(), std::move(allowed_origins)}, std::move(target));
}

Relay::Relay(platform::ListeningSocket listener, HandshakeRules rules, RelayTarget target)
    : listener_(std::move(listener)), rules_(std::move(rules)), target_(std::move(target)) {}

Relay::Relay(Relay&&) noexcept = default;
Relay& Relay::operator=(Relay&&) noexcept = default;
Relay::~Relay() = default;

std::string Relay::ws_address() const { return "127.0.0.1:" + std::to_string(listener_.port()) + rules_.path; }

void Relay::set_target(RelayTarget target) { target_ = std::move(target); }

std::vector<SocketWait> Relay::waits() const {
    std::vector<SocketWait> waits;
    if (!accept_paused_until_) waits.push_back({listener_.handle(), platform::SocketReadiness::readable});
    for (const auto& connection : connections_) {
        for (const auto& wait : connection->waits()) waits.push_back(wait);
    }
    return waits;
}

std::optional<platform::MonotonicClock::time_point> Relay::wake_at() const {
    // The earliest time wins: a pause until 7000 ms and a connection accepted at 1000 ms give 6000
    // ms. Past the handshake a connection adds no deadline.
    std::optional<platform::MonotonicClock::time_point> wake = accept_paused_until_;
    for (const auto& connection : connections_) {
        if (!connection->awaiting_handshake()) continue;
        const auto deadline = connection->accepted_at() + HANDSHAKE_TIMEOUT;
        if (!wake || deadline < *wake) wake = deadline;
    }
    return wake;
}

void Relay::advance(platform::MonotonicClock::time_point now) {
    // A pause that is over is cleared before the accept, so the listener is tried in this same
    // call and waits() lists it again unless that fails.
    if (accept_paused_until_ && now >= *accept_paused_until_) accept_paused_until_.reset();
    if (!accept_paused_until_) accept_waiting(now);
    for (auto& connection : connections_) connection->advance(rules_, target_);
    // What has come is read first: a handshake that is there in time is not cut off.
    std::erase_if(connections_, [now](const auto& connection) {
        return connection->closed() ||
               (connection->awaiting_handshake() && now >= connection->accepted_at() + HANDSHAKE_TIMEOUT);
    });
}

void Relay::accept_waiting(platform::MonotonicClock::time_point now) {
    while (true) {
        auto accepted = listener_.accept_one();
        if (!accepted) {
            accept_paused_until_ = now + ACCEPT_PAUSE;
            return;
        }
        if (!*accepted) return;
        // What the client sent with its connect is read at once: a client already sending its
        // handshake (the frontend sends it as soon as it is connected) is no silent one.
        connections_.push_back(std::make_unique<RelayConnection>(std::move(**accepted), now));
        connections_.back()->advance(rules_, target_);
        // Checked after every accept, so the list is at most one over and a single drop is enough.
        if (connections_.size() > CONNECTION_LIMIT) drop_one_over_the_limit();
    }
}

void Relay::drop_one_over_the_limit() {
    const auto silent = std::find_if(connections_.rbegin(), connections_.rend(),
                                     [](const auto& connection) { return connection->silent(); });
    if (silent != connections_.rend()) {
        // A reverse iterator's base() is the element after the one it names, hence the step: for a
        // silent one at index 2, silent.base() is at 3 and next(silent).base() at 2.
        connections_.erase(std::next(silent).base());
    } else {
        connections_.pop_back();
    }
}

}  // namespace vorpel::relay
