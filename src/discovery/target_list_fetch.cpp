/*
 * Carries one HTTP request for the target list through connecting, sending and receiving on a
 * non-blocking socket. start() only prepares an attempt; advance() does the socket work and falls
 * from one phase into the next until the socket would block. An attempt's bytes and connection
 * live in Progress and go when it ends, while the endpoints and the HTTP version stay for the next
 * one. Outcomes leave through end(), which makes the object idle again.
 */
#include "discovery/target_list_fetch.hpp"

#include <array>
#include <span>

namespace vorpel::discovery {
namespace {

constexpr std::size_t RECEIVE_CHUNK = 16 * 1024;

std::string connect_context(std::string_view address) { return "connect to inspector at " + std::string(address); }

}  // namespace

// Replaced whole by start(), so no sent count, endpoint position or partial response leaks from
// one attempt into the next.
struct TargetListFetch::Progress {
    std::size_t next_endpoint = 0;
    std::string last_connect_error;  // of the endpoint tried last
    std::optional<platform::NonblockingConnection> connection;
    std::string request;
    std::size_t sent = 0;
    HttpResponseReader response;
};

std::string target_list_request(std::string_view address, std::string_view path, HttpVersion version) {
    std::string request = "GET ";
    request.append(path).append(version == HttpVersion::http_1_0 ? " HTTP/1.0" : " HTTP/1.1");
    request.append("\r\nHost: ").append(address);
    request.append("\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    return request;
}

TargetListFetch::TargetListFetch(std::string address, std::string path, HttpVersion version)
    : address_(std::move(address)), path_(std::move(path)), version_(version) {}

// Defaulted here rather than in the header because unique_ptr needs the complete Progress type to
// delete it.
TargetListFetch::TargetListFetch(TargetListFetch&&) noexcept = default;
TargetListFetch& TargetListFetch::operator=(TargetListFetch&&) noexcept = default;
TargetListFetch::~TargetListFetch() = default;

void TargetListFetch::start(base::Result<std::vector<platform::IpEndpoint>> endpoints) {
    abandon();
    if (!endpoints) {
        phase_ = Phase::failed;
        // The failure is kept for the next advance() to return, so a driver handles a failed
        // resolution like a failed connect. endpoints_ keeps its previous value.
        failure_ = std::move(endpoints.error()).context(connect_context(address_));
        return;
    }
    endpoints_ = std::move(*endpoints);
    progress_ = std::make_unique<Progress>();
    // The version is fixed into the text here, so a change of version_ during an attempt takes
    // effect from the next start().
    progress_->request = target_list_request(address_, path_, version_);
    phase_ = Phase::connecting;
}

std::optional<TargetListFetch::SocketWait> TargetListFetch::waiting_for() const {
    // Before the first advance() of an attempt there is no connection yet; the empty answer then
    // means to call advance() at once.
    if (!progress_ || !progress_->connection) return std::nullopt;
    const std::intptr_t socket = progress_->connection->handle();
    switch (phase_) {
        case Phase::connecting:
        // A non-blocking connect signals its end by the socket becoming writable, so connecting
        // and sending wait for the same thing.
        case Phase::sending: return SocketWait{socket, platform::SocketReadiness::writable, false};
        case Phase::receiving: return SocketWait{socket, platform::SocketReadiness::readable, true};
        case Phase::idle:
        case Phase::failed: break;
    }
    return std::nullopt;
}

std::optional<FetchOutcome> TargetListFetch::advance() {
    if (phase_ == Phase::idle) return std::nullopt;
    // The error is moved out before end() runs, whose abandon() clears failure_.
    if (phase_ == Phase::failed) return end({std::unexpected(std::move(*failure_))});
    if (phase_ == Phase::connecting) {
        auto connected = run_connect();
        if (!connected) return end({std::unexpected(std::move(connected.error()))});
        if (!*connected) return std::nullopt;
        phase_ = Phase::sending;
    }
    if (phase_ == Phase::sending) {
        auto sent = run_send();
        if (!sent) return end({std::unexpected(std::move(sent.error()))});
        if (!*sent) return std::nullopt;
        phase_ = Phase::receiving;
    }
    return run_receive();
}

void TargetListFetch::abandon() {
    phase_ = Phase::idle;
    failure_.reset();
    progress_.reset();
}

// Starts connecting to the next endpoint that lets a connect begin: true when
// one does, else the error of the last one tried.
base::Result<bool> TargetListFetch::connect_next() {
    Progress& progress = *progress_;
    progress.connection.reset();
    while (progress.next_endpoint < endpoints_.size()) {
        // The index moves on before the result is known, so each endpoint gets one try per
        // attempt: if the first of three cannot begin and the second is refused later, the next
        // call takes the third.
        auto connection = platform::NonblockingConnection::start_connect(endpoints_[progress.next_endpoint++]);
        if (connection) {
            progress.connection = std::move(*connection);
            return true;
        }
        progress.last_connect_error = std::move(connection.error());
    }
    if (endpoints_.empty()) return std::unexpected(base::Error::from_message("could not resolve to any addresses").context(connect_context(address_)));
    return std::unexpected(base::Error::from_message(progress.last_connect_error).context(connect_context(address_)));
}

// true once connected, false while a connect is under way; a refused endpoint
// hands over to the next one within the same attempt.
base::Result<bool> TargetListFetch::run_connect() {
    Progress& progress = *progress_;
    if (!progress.connection) {
        if (auto begun = connect_next(); !begun) return begun;
    }
    // After a refusal the new connection is asked at once, since it may already have finished or
    // failed too.
    while (true) {
        auto connected = progress.connection->connect_result();
        if (connected) return *connected;
        progress.last_connect_error = std::move(connected.error());
        if (auto begun = connect_next(); !begun) return begun;
    }
}

// true once the whole request is sent, false while the socket takes no more.
base::Result<bool> TargetListFetch::run_send() {
    Progress& progress = *progress_;
    while (progress.sent < progress.request.size()) {
        // Resumes after a partial send: if 50 of 120 bytes were taken, the next call offers the
        // remaining 70.
        auto sent = progress.connection->send_some(std::as_bytes(std::span(progress.request)).subspan(progress.sent));
        if (!sent) return base::fail(std::move(sent.error()));
        if (!*sent) return false;
        // An empty result above means the socket is full for now; a count of zero is an error,
        // because retrying it would loop without progress.
        if (**sent == 0) return base::fail("failed to write whole buffer");
        progress.sent += **sent;
    }
    return true;
}

// Reads until the peer ends the stream, or until the response is complete:
// node keeps the connection open after answering with a Content-Length, so
// waiting for the end would never succeed there.
std::optional<FetchOutcome> TargetListFetch::run_receive() {
    // This reference dangles once end() has destroyed the Progress, so each call of end() is
    // returned directly, with finish() evaluated before it as an argument.
    Progress& progress = *progress_;
    std::array<char, RECEIVE_CHUNK> chunk;
    while (true) {
        auto received = progress.connection->receive_some(std::as_writable_bytes(std::span(chunk)));
        if (!received) return end({base::fail(std::move(received.error()))});
        if (!*received) return std::nullopt;
        if (**received == 0) {
            // Switching the version makes this branch run at most once: a second empty reply, now
            // under HTTP/1.1, ends as an ordinary outcome without retry_at_once, so a driver
            // cannot spin on a peer that keeps closing.
            if (progress.response.received_nothing() && version_ == HttpVersion::http_1_0) {
                version_ = HttpVersion::http_1_1;
                return end({progress.response.finish(), true});
            }
            return end({progress.response.finish()});
        }
        if (progress.response.feed(std::string_view(chunk.data(), **received))) return end({progress.response.finish()});
    }
}

// Takes the outcome by value so that it survives abandon(), which destroys the response reader it
// came from. Afterwards advance() gives nothing until start() is called again.
FetchOutcome TargetListFetch::end(FetchOutcome outcome) {
    abandon();
    return outcome;
}

}  // namespace vorpel::discovery
