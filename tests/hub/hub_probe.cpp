// The hub between a test script and real node processes. Lines on standard
// input: "add PID WS_URL [URL]", "page JSON" (a message of the frontend page),
// "reset", "count" (answered {"count": N}). Each message the hub sends to the
// page is one line on standard output. The launcher's preload is hidden, as in
// the window. Connections are plain WebSocket clients on loopback sockets, all
// driven from one poll loop with standard input, as the window's loop drives
// the real ones.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hub/hub.hpp"
#include "launch/preload_script.hpp"

namespace {

using vorpel::hub::ConnectionEvents;
using vorpel::hub::TargetConnection;

class ProbeConnection;
// Holds a raw pointer to each ProbeConnection that exists: the constructor adds it and the
// destructor takes it out. After a callback that may have destroyed a connection, looking its
// pointer up here tells whether it may still be used.
std::list<ProbeConnection*> live;

// A socket may take just part of the bytes, so the loop sends the rest until nothing is left.
// MSG_NOSIGNAL turns a write to a closed peer into a false result; without it SIGPIPE would end
// the process.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Connects and sends the upgrade request in its constructor, then lives on calls from the poll
// loop: readable() finishes the handshake and turns frames into events, and send() queues texts
// until the handshake is done. Callbacks may destroy the object, so code that runs after one must
// not touch members without checking live.
class ProbeConnection final : public TargetConnection {
public:
    ProbeConnection(const std::string& ws_url, ConnectionEvents events) : events_(std::move(events)) {
        live.push_back(this);
        // ws://127.0.0.1:PORT/PATH
        const auto host_start = ws_url.find("//") + 2;
        const auto path_start = ws_url.find('/', host_start);
        const std::string host = ws_url.substr(host_start, path_start - host_start);
        const auto colon = host.rfind(':');
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(host.substr(colon + 1))));
        inet_pton(AF_INET, host.substr(0, colon).c_str(), &address.sin_addr);
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The connect blocks, but its failure is just noted here. The caller is still creating the
        // object and has no pointer to it yet, so the closed event waits for take_failure().
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            failed_ = "connection refused";
            return;
        }
        // The reply is not awaited here; readable() picks it up from the loop.
        write_all(fd_, "GET " + ws_url.substr(path_start) + " HTTP/1.1\r\nHost: " + host +
                           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n");
    }
    ~ProbeConnection() override {
        live.remove(this);
        if (fd_ >= 0) ::close(fd_);
    }
    void send(std::string text) override {
        // Frames may not go out before the server has accepted the upgrade, so early texts wait in
        // order.
        if (!open_) {
            queued_.push_back(std::move(text));
            return;
        }
        // 0x81 is a final frame with opcode 1, text.
        std::string frame(1, '\x81');
        const std::size_t size = text.size();
        // The top bit of the length byte marks the frame as masked, which WebSocket demands of
        // clients. A text of 5 bytes gives 0x85.
        if (size < 126) {
            frame += static_cast<char>(0x80 | size);
        } else if (size < 65536) {
            // 0xFE is the mask bit with 126, which announces a two-byte length, high byte first:
            // 300 becomes 0x01 0x2C.
            frame += '\xFE';
            frame += static_cast<char>(size >> 8);
            frame += static_cast<char>(size & 0xFF);
        } else {
            // 0xFF is the mask bit with 127, which announces an eight-byte length, again high byte
            // first.
            frame += '\xFF';
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
        }
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        frame.append(key, 4);
        // The text is this method's own copy, so it can be masked in place.
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(text[i] ^ key[i % 4]);
        frame += text;
        write_all(fd_, frame);
    }

    int fd() const { return fd_; }
    // Reports a refused connection on the loop, as a real client does.
    bool take_failure() {
        if (failed_.empty()) return false;
        // The callback is copied first, because the call may destroy this object and events_ with
        // it.
        auto closed = events_.closed;
        closed(failed_);
        return true;
    }
    // Reads what is there; returns false once the connection has closed (and said so).
    bool readable() {
        char chunk[65536];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        // Both an orderly end (0) and an error (-1) count as closed.
        if (got <= 0) return close_with("connection closed");
        buffer_.append(chunk, static_cast<std::size_t>(got));
        if (!open_) {
            const auto end = buffer_.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            // Twelve characters cover the version and the status code, so any status but 101 is a
            // refusal.
            if (buffer_.compare(0, 12, "HTTP/1.1 101") != 0) return close_with("handshake refused");
            // Frames may have arrived together with the reply; whatever follows the blank line
            // stays for the loop below.
            buffer_.erase(0, end + 4);
            // Must come before the queue is sent, or send() would put the texts back into it.
            open_ = true;
            events_.opened();
            for (auto& text : std::exchange(queued_, {})) send(std::move(text));
        }
        // One read may bring several frames or part of one. Two bytes are the least that tell the
        // opcode and the short length.
        while (buffer_.size() >= 2) {
            const auto opcode = static_cast<unsigned char>(buffer_[0]) & 0x0F;
            // Server frames carry no mask, so the payload begins right after the length bytes.
            std::size_t size = static_cast<unsigned char>(buffer_[1]) & 0x7F;
            std::size_t head = 2;
            if (size == 126) {
                if (buffer_.size() < 4) return true;
                size = (static_cast<unsigned char>(buffer_[2]) << 8) | static_cast<unsigned char>(buffer_[3]);
                head = 4;
            } else if (size == 127) {
                if (buffer_.size() < 10) return true;
                size = 0;
                for (int i = 2; i < 10; ++i) size = (size << 8) | static_cast<unsigned char>(buffer_[i]);
                head = 10;
            }
            // An incomplete frame stays in the buffer whole and is parsed again from its first
            // byte after the next read.
            if (buffer_.size() < head + size) return true;
            std::string payload = buffer_.substr(head, size);
            // Taken out before any event runs, since the object may be gone afterwards; payload is
            // a separate copy.
            buffer_.erase(0, head + size);
            if (opcode == 8) return close_with("closed by node");
            if (opcode == 1) {
                // The hub may destroy this connection from inside.
                const auto received = events_.received;
                received(payload);
                // Compares the pointer without following it. If the object is gone, the loop must
                // not look at buffer_ again.
                if (std::find(live.begin(), live.end(), this) == live.end()) return false;
            }
        }
        return true;
    }

private:
    // Gives false back so that readable() can report the end and return in one statement. The
    // callback is copied because it may destroy this object.
    bool close_with(const std::string& reason) {
        auto closed = events_.closed;
        closed(reason);
        return false;
    }

    ConnectionEvents events_;
    int fd_ = -1;
    bool open_ = false;
    // Empty unless the connect failed.
    std::string failed_;
    std::string buffer_;
    std::vector<std::string> queued_;
};

}  // namespace

int main() {
    // Into a pipe, stdout would otherwise be fully buffered, and the waiting script would not see
    // a line until the buffer filled.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    vorpel::hub::Hub hub(
        [](const std::string& ws_url, ConnectionEvents events) -> std::unique_ptr<TargetConnection> {
            return std::make_unique<ProbeConnection>(ws_url, std::move(events));
        },
        [](std::string message) { std::printf("%s\n", message.c_str()); });
    // As the window has it: the launcher's preload is not shown.
    hub.hide_script(std::string(vorpel::launch::PRELOAD_SCRIPT_URL));
    std::string input;
    while (true) {
        // Failed connections report on the loop, one at a time (a report may destroy others).
        bool reported = true;
        // The scan starts over after each report, because a callback may have changed the list
        // under the iterator.
        while (reported) {
            reported = false;
            for (auto* connection : live) {
                if (connection->take_failure()) {
                    reported = true;
                    break;
                }
            }
        }
        std::vector<pollfd> fds{{STDIN_FILENO, POLLIN, 0}};
        // Keeps the pointers as they were when polled: the connection of fds[i] is polled[i - 1],
        // since fds[0] is standard input.
        std::vector<ProbeConnection*> polled;
        for (auto* connection : live) {
            fds.push_back({connection->fd(), POLLIN, 0});
            polled.push_back(connection);
        }
        // Waits without limit. A refusal noted while handling input is not held up, as the next
        // round reports it before polling.
        if (::poll(fds.data(), fds.size(), -1) < 0) return 1;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            // Only connections still alive: an earlier one's events may have ended it.
            if (std::find(live.begin(), live.end(), polled[i - 1]) == live.end()) continue;
            polled[i - 1]->readable();
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            char chunk[65536];
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0) return 0;
            input.append(chunk, static_cast<std::size_t>(got));
            // A read may end in mid-line, so the tail stays in input until its newline arrives.
            for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
                const std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (line.starts_with("page ")) {
                    hub.from_frontend(line.substr(5));
                } else if (line == "reset") {
                    hub.frontend_reset();
                } else if (line.starts_with("add ")) {
                    std::istringstream words(line.substr(4));
                    vorpel::hub::TargetProcess process;
                    // With no third word the last extraction fails and url keeps its default.
                    words >> process.pid >> process.ws_url >> process.url;
                    process.title = "node";
                    hub.add_process(std::move(process));
                } else if (line == "count") {
                    std::printf("{\"count\":%zu}\n", hub.target_count());
                }
            }
        }
    }
}
