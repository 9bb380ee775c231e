#pragma once
// One request for the inspector's target list at a time, as a state machine
// over a non-blocking socket: the endpoint walk, the request, the response
// reader and the HTTP/1.1 fallback, written once for both of its drivers (the
// start-up fetch, which waits on the socket itself, and the follow watch, which
// waits on the window's event loop). It never waits and keeps no time: a driver
// starts an attempt, waits for what waiting_for() names, with whatever time
// limit it keeps, and calls advance() until the attempt is over.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "discovery/http_response.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {

// Every fetch starts with HTTP/1.0; a peer that closes without a byte (Chromium's
// DevTools server refuses HTTP/1.0 so) is asked again with HTTP/1.1.
enum class HttpVersion { http_1_0, http_1_1 };

// The request text for `path`, with `address` as the Host header.
std::string target_list_request(std::string_view address, std::string_view path,
                                HttpVersion version = HttpVersion::http_1_0);

// How an attempt ended.
struct FetchOutcome {
    base::Result<std::string> body;  // the response body, or why the attempt failed
    // The peer closed without a byte under HTTP/1.0: the next attempt, with
    // HTTP/1.1, may follow at once.
    bool retry_at_once = false;
};

class TargetListFetch {
public:
    // For the inspector at `address` (the Host header, and the failure context
    // "connect to inspector at {address}"), asking for `path`.
    // `version` is where it starts: HTTP/1.1 for a host known to refuse HTTP/1.0.
    explicit TargetListFetch(std::string address, std::string path = "/json",
                             HttpVersion version = HttpVersion::http_1_0);
    TargetListFetch(TargetListFetch&&) noexcept;
    TargetListFetch& operator=(TargetListFetch&&) noexcept;
    ~TargetListFetch();

    // Begins an attempt over `endpoints`, tried in order, or one that fails
    // with the reason there are none (a resolution failure). An attempt still
    // open is abandoned.
    void start(base::Result<std::vector<platform::IpEndpoint>> endpoints);

    // An attempt has been started and is not over.
    bool open() const { return phase_ != Phase::idle; }

    struct SocketWait {
        std::intptr_t socket;
        platform::SocketReadiness readiness;
        bool receiving;  // waiting for the response, not for the connect or the send
    };
    // What the open attempt waits for before the next advance(); nothing when
    // no attempt is open or it can go on without waiting.
    std::optional<SocketWait> waiting_for() const;

    // Runs the open attempt as far as it goes without waiting: its outcome
    // once it is over, nothing while it waits (and when none is open).
    std::optional<FetchOutcome> advance();

    // Ends the open attempt without an outcome, closing its socket.
    void abandon();

    // The HTTP version the next attempt uses.
    HttpVersion version() const { return version_; }

    // The endpoints of the last attempt started.
    const std::vector<platform::IpEndpoint>& endpoints() const { return endpoints_; }

private:
    enum class Phase { idle, failed, connecting, sending, receiving };
    struct Progress;  // the open attempt's socket and bytes

    base::Result<bool> connect_next();
    base::Result<bool> run_connect();
    base::Result<bool> run_send();
    std::optional<FetchOutcome> run_receive();
    FetchOutcome end(FetchOutcome outcome);

    std::string address_;
    std::string path_;
    HttpVersion version_ = HttpVersion::http_1_0;  // HTTP/1.1 for good after an empty reply
    std::vector<platform::IpEndpoint> endpoints_;
    Phase phase_ = Phase::idle;
    std::optional<base::Error> failure_;  // for Phase::failed
    std::unique_ptr<Progress> progress_;
};

}  // namespace vorpel::discovery
