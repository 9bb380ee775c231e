#include "relay/relay.hpp"

#include <algorithm>
#include <random>

#include "text/hex.hpp"

namespace vorpel::relay {

std::string random_path() {
    // The system's entropy source (getrandom, or RtlGenRandom under MinGW), not a seeded generator.
    std::random_device source;
    std::string path = "/";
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
    std::vector<SocketWait> waits{{listener_.handle(), platform::SocketReadiness::readable}};
    for (const auto& connection : connections_) {
        for (const auto& wait : connection->waits()) waits.push_back(wait);
    }
    return waits;
}

void Relay::advance() {
    accept_waiting();
    for (auto& connection : connections_) connection->advance(rules_, target_);
    std::erase_if(connections_, [](const auto& connection) { return connection->closed(); });
}

void Relay::accept_waiting() {
    while (true) {
        auto accepted = listener_.accept_one();
        // A failed accept (out of descriptors) is tried again on the next wake; the relay itself goes on.
        if (!accepted || !*accepted) return;
        if (connections_.size() >= CONNECTION_LIMIT) continue;  // dropped, closed at once
        connections_.push_back(std::make_unique<RelayConnection>(std::move(**accepted)));
    }
}

}  // namespace vorpel::relay
