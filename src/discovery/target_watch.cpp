#include "discovery/target_watch.hpp"

#include <algorithm>

#include "discovery/http_response.hpp"
#include "discovery/socket_address.hpp"

namespace vorpel::discovery {
namespace {

constexpr std::size_t RECEIVE_CHUNK = 16 * 1024;

}  // namespace

struct TargetWatch::Progress {
    std::size_t endpoint = 0;  // the next endpoint to try
    std::optional<platform::NonblockingConnection> connection;
    std::string request;
    std::size_t sent = 0;
    HttpResponseReader response;
};

TargetWatch::TargetWatch(std::string address, WsTarget shown, TargetSelection select, TimePoint now)
    : address_(std::move(address)), shown_(std::move(shown)), select_(std::move(select)), next_check_(now + FOLLOW_INTERVAL) {}

TargetWatch::TargetWatch(TargetWatch&&) noexcept = default;
TargetWatch& TargetWatch::operator=(TargetWatch&&) noexcept = default;
TargetWatch::~TargetWatch() = default;

TargetWatch::Wait TargetWatch::next_wait() const {
    const TimePoint deadline = check_started_ + CHECK_TIMEOUT;
    switch (phase_) {
        case CheckPhase::idle: break;
        case CheckPhase::connecting:
        case CheckPhase::sending: return {deadline, progress_->connection->handle(), platform::SocketReadiness::writable};
        case CheckPhase::receiving: return {deadline, progress_->connection->handle(), platform::SocketReadiness::readable};
    }
    return {next_check_, std::nullopt};
}

std::optional<WsTarget> TargetWatch::advance(TimePoint now) {
    while (true) {
        if (phase_ == CheckPhase::idle) {
            if (now < next_check_) return std::nullopt;
            start_check(now);
        }
        std::optional<std::string> body;
        if (now < check_started_ + CHECK_TIMEOUT) {
            const IoOutcome outcome = run_check_io();
            if (outcome == IoOutcome::waiting) return std::nullopt;
            if (outcome == IoOutcome::empty_reply && version_ == HttpVersion::http_1_0) {
                // A peer that closes without a byte refused HTTP/1.0: ask again at once with HTTP/1.1.
                version_ = HttpVersion::http_1_1;
                phase_ = CheckPhase::idle;
                progress_.reset();
                next_check_ = now;
                continue;
            }
            if (outcome == IoOutcome::responded) {
                if (auto finished = progress_->response.finish()) body = std::move(*finished);
            }
        }
        // Over, one way or another (a check still open at its deadline is abandoned).
        if (auto found = finish_check(std::move(body), now)) return found;
    }
}

void TargetWatch::start_check(TimePoint now) {
    check_started_ = now;
    phase_ = CheckPhase::connecting;
    progress_ = std::make_unique<Progress>();
    progress_->request = target_list_request(address_, "/json", version_);
    if (!endpoints_) {
        // The resolver blocks; an address that needs it is resolved once, then kept.
        if (auto resolved = resolve_socket_addresses(address_); resolved && !resolved->empty()) endpoints_ = std::move(*resolved);
    }
    if (endpoints_) connect_next_endpoint();
}

bool TargetWatch::connect_next_endpoint() {
    progress_->connection.reset();
    while (progress_->endpoint < endpoints_->size()) {
        auto connection = platform::NonblockingConnection::start_connect((*endpoints_)[progress_->endpoint++]);
        if (connection) {
            progress_->connection = std::move(*connection);
            return true;
        }
    }
    return false;
}

TargetWatch::IoOutcome TargetWatch::run_check_io() {
    Progress& progress = *progress_;
    if (!progress.connection) return IoOutcome::failed;
    if (phase_ == CheckPhase::connecting) {
        auto connected = progress.connection->connect_result();
        while (!connected) {
            // Refused: the address's next endpoint, within the same check.
            if (!connect_next_endpoint()) return IoOutcome::failed;
            connected = progress.connection->connect_result();
        }
        if (!*connected) return IoOutcome::waiting;
        phase_ = CheckPhase::sending;
    }
    if (phase_ == CheckPhase::sending) {
        while (progress.sent < progress.request.size()) {
            auto sent = progress.connection->send_some(std::as_bytes(std::span(progress.request)).subspan(progress.sent));
            if (!sent || (*sent && **sent == 0)) return IoOutcome::failed;
            if (!*sent) return IoOutcome::waiting;
            progress.sent += **sent;
        }
        phase_ = CheckPhase::receiving;
    }
    char chunk[RECEIVE_CHUNK];
    while (true) {
        auto received = progress.connection->receive_some(std::as_writable_bytes(std::span(chunk)));
        if (!received) return IoOutcome::failed;
        if (!*received) return IoOutcome::waiting;
        if (**received == 0) return progress.response.received_nothing() ? IoOutcome::empty_reply : IoOutcome::responded;
        if (progress.response.feed(std::string_view(chunk, **received))) return IoOutcome::responded;
    }
}

std::optional<WsTarget> TargetWatch::finish_check(std::optional<std::string> body, TimePoint now) {
    phase_ = CheckPhase::idle;
    progress_.reset();
    next_check_ = std::max(check_started_ + FOLLOW_INTERVAL, now);
    auto decision = decide_follow(shown_, body, select_);
    if (decision.kind != FollowDecision::Kind::new_target) return std::nullopt;
    shown_ = decision.ws_target;
    return std::move(decision.ws_target);
}

}  // namespace vorpel::discovery
