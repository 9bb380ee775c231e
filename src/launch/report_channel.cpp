/*
 * Receives reports on a loopback listener, with all progress made inside advance(). That accepts
 * the waiting connections, then has serve() read each one until a line is complete, it fails or
 * its time is up. read_report_line() decides whether a line counts, and good reports gather in
 * reports_ until take_reports() empties it. A connection leaves the list, and is destroyed, as
 * soon as serve() returns false.
 */
#include "launch/report_channel.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include "json/json.hpp"
#include "text/hex.hpp"

namespace vorpel::launch {

struct ReportChannel::Connection {
    platform::NonblockingConnection socket;
    platform::MonotonicClock::time_point deadline;
    std::string received;
};

std::string random_secret() {
    // The system's entropy source (getrandom, or RtlGenRandom under MinGW), not a seeded generator.
    std::random_device source;
    std::string secret;
    // Four draws of 32 bits, eight digits each, make 32 digits.
    for (int i = 0; i < 4; ++i) secret += text::hex_text(source(), 8);
    return secret;
}

namespace {

// Compares in time that does not depend on where the texts differ.
bool same_secret(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    // A bit once set in difference stays set, so the loop runs to the end whatever it meets.
    for (std::size_t i = 0; i < given.size(); ++i) difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

std::optional<std::int64_t> whole_number(const json::Value* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->as_number();
    // The range is checked before the cast, because converting a double that does not fit is
    // undefined. The upper bound is 2^53 - 1, up to which a double holds every whole number
    // exactly. 0 and 1.5 are refused, and so is NaN, which never equals its own floor.
    if (number < 1 || number > 9007199254740991.0 || std::floor(number) != number) return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// A missing member and one of another type both read as empty, so title and url are optional in a
// report.
std::string text_member(const json::Value& object, std::string_view name) {
    const json::Value* value = object.member(name);
    return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

}  // namespace

std::optional<ProcessReport> read_report_line(std::string_view line, std::string_view secret) {
    const auto value = json::parse(line);
    if (!value || !value->is_object()) return std::nullopt;
    const json::Value* given = value->member("secret");
    // The secret is checked before any other member is read.
    if (given == nullptr || !given->is_string() || !same_secret(given->as_string(), secret)) return std::nullopt;
    const auto pid = whole_number(value->member("pid"));
    const auto parent_pid = whole_number(value->member("ppid"));
    ProcessReport report;
    report.ws_url = text_member(*value, "ws");
    // An absent "ws" has become an empty string, which fails the prefix test too.
    if (!pid || !parent_pid || !report.ws_url.starts_with("ws://")) return std::nullopt;
    report.pid = *pid;
    report.parent_pid = *parent_pid;
    report.title = text_member(*value, "title");
    report.url = text_member(*value, "url");
    return report;
}

base::Result<ReportChannel> ReportChannel::open() {
    auto listener = platform::ListeningSocket::listen_on_loopback();
    if (!listener) return base::fail("failed to listen on the loopback interface: " + listener.error());
    return ReportChannel(std::move(*listener), random_secret());
}

ReportChannel::ReportChannel(platform::ListeningSocket listener, std::string secret)
    : listener_(std::move(listener)), secret_(std::move(secret)) {}

// Defaulted here and not in the header, where Connection is only declared: destroying the
// unique_ptrs needs the complete type.
ReportChannel::ReportChannel(ReportChannel&&) noexcept = default;
ReportChannel& ReportChannel::operator=(ReportChannel&&) noexcept = default;
ReportChannel::~ReportChannel() = default;

std::string ReportChannel::address() const { return "127.0.0.1:" + std::to_string(listener_.port()) + "/" + secret_; }

std::vector<platform::SocketWait> ReportChannel::waits() const {
    std::vector<platform::SocketWait> waits;
    // During a pause the listener is left out. A connection still waiting would keep it readable
    // and wake the caller at once, over and over; wake_at() gives the end of the pause instead.
    if (!accept_paused_until_) waits.push_back({listener_.handle(), platform::SocketReadiness::readable});
    for (const auto& connection : connections_) {
        waits.push_back({connection->socket.handle(), platform::SocketReadiness::readable});
    }
    return waits;
}

std::optional<platform::MonotonicClock::time_point> ReportChannel::wake_at() const {
    std::optional<platform::MonotonicClock::time_point> wake = accept_paused_until_;
    for (const auto& connection : connections_) {
        if (!wake || connection->deadline < *wake) wake = connection->deadline;
    }
    return wake;
}

// Accepting comes before serving, so a report that arrived together with its connection is read in
// the same call.
void ReportChannel::advance(platform::MonotonicClock::time_point now) {
    if (accept_paused_until_ && now >= *accept_paused_until_) accept_paused_until_.reset();
    if (!accept_paused_until_) accept_waiting(now);
    std::erase_if(connections_, [&](const auto& connection) { return !serve(*connection, now); });
}

void ReportChannel::accept_waiting(platform::MonotonicClock::time_point now) {
    while (true) {
        // There are three outcomes: an error starts the pause, an empty success means nobody is
        // waiting, and otherwise there is a connection to keep.
        auto accepted = listener_.accept_one();
        if (!accepted) {
            accept_paused_until_ = now + REPORT_ACCEPT_PAUSE;
            return;
        }
        if (!*accepted) return;
        // A flood pushes out the oldest: real reporters write at once, so the
        // oldest is the likeliest to be one that never will.
        if (connections_.size() >= REPORT_CONNECTION_LIMIT) connections_.erase(connections_.begin());
        connections_.push_back(std::make_unique<Connection>(Connection{std::move(**accepted), now + REPORT_DEADLINE, {}}));
    }
}

// Reads until a newline is in, which may take several calls; what came so far stays in
// connection.received.
bool ReportChannel::serve(Connection& connection, platform::MonotonicClock::time_point now) {
    std::byte buffer[4096];
    bool ended = false;
    while (connection.received.find('\n') == std::string::npos) {
        auto got = connection.socket.receive_some(buffer);
        if (!got) return false;
        if (!*got) break;  // nothing more for now
        if (**got == 0) {
            ended = true;  // the reporter has said all it will
            break;
        }
        connection.received.append(reinterpret_cast<const char*>(buffer), **got);
        // Checked after each read, so received never holds more than REPORT_LIMIT plus one buffer
        // of 4096 bytes.
        if (connection.received.size() > REPORT_LIMIT) return false;
    }
    const auto line_end = connection.received.find('\n');
    // Without a full line the connection stays only while the reporter may still write and has
    // time left. The deadline is not looked at once a line is complete.
    if (line_end == std::string::npos) return !ended && now < connection.deadline;
    // Whatever follows the first newline is ignored.
    auto report = read_report_line(std::string_view(connection.received).substr(0, line_end), secret_);
    if (!report) return false;
    // Stored before the answer is sent, so the report counts even if the answer does not get
    // through.
    reports_.push_back(std::move(*report));
    // A fresh socket has room for three bytes; if not, the reporter runs on without waiting.
    static constexpr char ANSWER[] = "ok\n";
    // The length 3 leaves out the terminating zero of the literal.
    auto sent = connection.socket.send_some(std::as_bytes(std::span(ANSWER, 3)));
    (void)sent;
    return false;
}

std::vector<ProcessReport> ReportChannel::take_reports() { return std::exchange(reports_, {}); }

}  // namespace vorpel::launch
