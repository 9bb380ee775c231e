#include "discovery/target_watch.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "discovery/http_response.hpp"
#include "discovery/socket_address.hpp"
#include "discovery/target_list.hpp"

namespace vorpel {
namespace {

constexpr std::size_t RECEIVE_CHUNK = 16 * 1024;

// Whether the response is whole before the peer ends the connection: node keeps
// it open after a body whose Content-Length it announced.
bool complete_before_end(std::string_view response) {
    const auto parts = split_http_response(response);
    if (!parts) return false;
    const auto length = declared_content_length(parts->head);
    return length && parts->body.size() >= *length;
}

// The body of a whole response, checked as discovery checks it; nothing when it fails.
std::optional<std::string> body_of(std::string_view response) {
    const auto parts = split_http_response(response);
    if (!parts) return std::nullopt;
    std::string_view body = parts->body;
    if (const auto length = declared_content_length(parts->head)) body = body.substr(0, *length);
    if (!is_valid_utf8(parts->head) || !is_valid_utf8(body)) return std::nullopt;
    if (!status_line_is_ok(status_line_of(parts->head))) return std::nullopt;
    return std::string(body);
}

}  // namespace

struct TargetWatch::Progress {
    std::size_t endpoint = 0;  // the endpoint being connected to
    std::optional<platform::NonblockingConnection> connection;
    std::string request;
    std::size_t sent = 0;
    std::string response;
};

TargetWatch::TargetWatch(std::string address, std::string shown_ws_target, TargetSelection select, TimePoint now)
    : address_(std::move(address)),
      shown_ws_target_(std::move(shown_ws_target)),
      select_(std::move(select)),
      next_check_(now + FOLLOW_INTERVAL) {}

TargetWatch::TargetWatch(TargetWatch&&) noexcept = default;
TargetWatch& TargetWatch::operator=(TargetWatch&&) noexcept = default;
TargetWatch::~TargetWatch() = default;

TargetWatch::Wait TargetWatch::next_wait() const {
    switch (stage_) {
        case Stage::idle: return {next_check_, std::nullopt};
        case Stage::connecting:
        case Stage::sending:
            return {check_started_ + CHECK_TIMEOUT, progress_->connection->handle(), platform::SocketReadiness::writable};
        case Stage::receiving:
            return {check_started_ + CHECK_TIMEOUT, progress_->connection->handle(), platform::SocketReadiness::readable};
    }
    return {next_check_, std::nullopt};
}

std::optional<std::string> TargetWatch::advance(TimePoint now) {
    while (true) {
        if (stage_ == Stage::idle) {
            if (now < next_check_) return std::nullopt;
            start_check(now);
        }
        if (now >= check_started_ + CHECK_TIMEOUT) {
            if (auto found = finish_check(std::nullopt, now)) return found;
            continue;
        }
        const Step step = step_check();
        if (step == Step::waiting) return std::nullopt;
        if (step == Step::empty_reply && !use_http_1_1_) {
            // A peer that closes without a byte refused HTTP/1.0: ask again at once with HTTP/1.1.
            use_http_1_1_ = true;
            stage_ = Stage::idle;
            progress_.reset();
            next_check_ = now;
            continue;
        }
        std::optional<std::string> body = step == Step::responded ? body_of(progress_->response) : std::nullopt;
        if (auto found = finish_check(std::move(body), now)) return found;
    }
}

void TargetWatch::start_check(TimePoint now) {
    check_started_ = now;
    stage_ = Stage::connecting;
    progress_ = std::make_unique<Progress>();
    progress_->request = target_list_request(address_, "/json");
    if (use_http_1_1_) progress_->request.replace(progress_->request.find(" HTTP/1.0\r\n"), 11, " HTTP/1.1\r\n");
    if (!endpoints_) {
        // The resolver blocks; an address that needs it is resolved once, then kept.
        if (auto resolved = resolve_socket_addresses(address_); resolved && !resolved->empty()) endpoints_ = std::move(*resolved);
    }
    if (endpoints_) connect_next_endpoint();
}

// Starts connecting to the next endpoint that takes the attempt; false when none is left.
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

TargetWatch::Step TargetWatch::step_check() {
    Progress& progress = *progress_;
    if (!progress.connection) return Step::failed;
    if (stage_ == Stage::connecting) {
        auto connected = progress.connection->connect_result();
        while (!connected) {
            // Refused: the next endpoint of the address, within the same check.
            if (!connect_next_endpoint()) return Step::failed;
            connected = progress.connection->connect_result();
        }
        if (!*connected) return Step::waiting;
        stage_ = Stage::sending;
    }
    if (stage_ == Stage::sending) {
        while (progress.sent < progress.request.size()) {
            auto sent = progress.connection->send_some(std::as_bytes(std::span(progress.request)).subspan(progress.sent));
            if (!sent || (*sent && **sent == 0)) return Step::failed;
            if (!*sent) return Step::waiting;
            progress.sent += **sent;
        }
        stage_ = Stage::receiving;
    }
    while (true) {
        const std::size_t old_size = progress.response.size();
        progress.response.resize(old_size + RECEIVE_CHUNK);
        auto received =
            progress.connection->receive_some(std::as_writable_bytes(std::span(progress.response)).subspan(old_size));
        progress.response.resize(old_size + (received && *received ? **received : 0));
        if (!received) return Step::failed;
        if (!*received) return Step::waiting;
        if (**received == 0) return progress.response.empty() ? Step::empty_reply : Step::responded;
        if (complete_before_end(progress.response)) return Step::responded;
        if (progress.response.size() > MAX_RESPONSE_SIZE) return Step::failed;
    }
}

std::optional<std::string> TargetWatch::finish_check(std::optional<std::string> body, TimePoint now) {
    stage_ = Stage::idle;
    progress_.reset();
    next_check_ = std::max(check_started_ + FOLLOW_INTERVAL, now);
    auto decision = decide_follow(shown_ws_target_, body, select_);
    if (decision.kind != FollowDecision::Kind::new_target) return std::nullopt;
    shown_ws_target_ = decision.ws_target;
    return std::move(decision.ws_target);
}

}  // namespace vorpel
