// The report channel against its real clients' bytes and against hostile ones:
// each client a real loopback socket, the channel driven as the loop drives it.
#include "launch/report_channel.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vorpel::launch {
namespace {

class Client {
public:
    explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    Client(const Client&) = delete;
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    void end_writing() { ::shutdown(fd_, SHUT_WR); }
    // What the channel answered before closing, when it has closed (nothing while it is open).
    std::optional<std::string> answer_if_closed() {
        std::string answer;
        char buffer[64];
        while (true) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 0) != 1) return std::nullopt;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return answer;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

std::uint16_t port_of(const ReportChannel& channel) {
    const std::string address = channel.address();
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1)));
}

std::string secret_of(const ReportChannel& channel) {
    const std::string address = channel.address();
    return address.substr(address.find('/') + 1);
}

std::string report_line(const std::string& secret, int pid) {
    return R"({"secret":")" + secret + R"(","pid":)" + std::to_string(pid) +
           R"(,"ppid":1,"ws":"ws://127.0.0.1:9229/abc","title":"node app.js","url":"file:///app.js"})" + "\n";
}

// Advances the channel on its waits until `done` or two seconds have passed.
template <class Done>
bool drive_until(ReportChannel& channel, Done done) {
    const auto give_up = platform::monotonic_now() + 2s;
    while (!done()) {
        if (platform::monotonic_now() > give_up) return false;
        std::vector<pollfd> watched;
        for (const auto& wait : channel.waits()) watched.push_back({static_cast<int>(wait.socket), POLLIN, 0});
        ::poll(watched.data(), watched.size(), 20);
        channel.advance(platform::monotonic_now());
    }
    return true;
}

TEST(ReportChannel, AReportIsTakenAndAnsweredOk) {
    auto channel = ReportChannel::open();
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->address().starts_with("127.0.0.1:"));
    EXPECT_EQ(secret_of(*channel).size(), 32u);
    Client client(port_of(*channel));
    ASSERT_TRUE(client.connected());
    // In two pieces, the way a slow writer sends it, and ended as the preload ends it.
    const std::string line = report_line(secret_of(*channel), 4242);
    client.send(line.substr(0, 20));
    channel->advance(platform::monotonic_now());
    client.send(line.substr(20));
    client.end_writing();
    std::vector<ProcessReport> reports;
    ASSERT_TRUE(drive_until(*channel, [&] {
        for (auto& report : channel->take_reports()) reports.push_back(report);
        return !reports.empty();
    }));
    EXPECT_EQ(reports.front(), (ProcessReport{4242, 1, "ws://127.0.0.1:9229/abc", "", "node app.js", "file:///app.js"}));
    std::optional<std::string> answer;
    ASSERT_TRUE(drive_until(*channel, [&] { return (answer = client.answer_if_closed()).has_value(); }));
    EXPECT_EQ(*answer, "ok\n");
}

TEST(ReportChannel, LinesThatAreNotReportsAreRefused) {
    const std::string secret(32, 'A');
    const std::string good = report_line(secret, 7);
    ASSERT_TRUE(read_report_line(good.substr(0, good.size() - 1), secret));
    const std::string lines[] = {
        "",
        "garbage",
        "[1,2,3]",
        R"({"pid":7,"ppid":1,"ws":"ws://127.0.0.1:1/x"})",                          // no secret
        R"({"secret":"AAAA","pid":7,"ppid":1,"ws":"ws://127.0.0.1:1/x"})",          // a wrong one
        R"({"secret":")" + std::string(32, 'B') + R"(","pid":7,"ppid":1,"ws":"ws://127.0.0.1:1/x"})",
        R"({"secret":)" + std::string("1") + R"(,"pid":7,"ppid":1,"ws":"ws://127.0.0.1:1/x"})",
        R"({"secret":")" + secret + R"(","pid":0,"ppid":1,"ws":"ws://127.0.0.1:1/x"})",   // no such pid
        R"({"secret":")" + secret + R"(","pid":1.5,"ppid":1,"ws":"ws://127.0.0.1:1/x"})",
        R"({"secret":")" + secret + R"(","pid":"7","ppid":1,"ws":"ws://127.0.0.1:1/x"})",
        R"({"secret":")" + secret + R"(","pid":7,"ws":"ws://127.0.0.1:1/x"})",              // no parent
        R"({"secret":")" + secret + R"(","pid":7,"ppid":1,"ws":"http://127.0.0.1:1/x"})",   // not a WebSocket
        R"({"secret":")" + secret + R"(","pid":7,"ppid":1})",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(read_report_line(line, secret));
    }
}

// Hostile local clients are closed without an answer, none of them holds the
// channel's memory past its limits, and a real report still comes through.
TEST(ReportChannel, HostileClientsAreClosedAndRealReportsStillServed) {
    auto channel = ReportChannel::open();
    ASSERT_TRUE(channel);
    const auto port = port_of(*channel);
    const std::string secret = secret_of(*channel);
    std::vector<std::unique_ptr<Client>> hostile;
    auto add = [&](const std::string& bytes, bool end) {
        hostile.push_back(std::make_unique<Client>(port));
        if (!bytes.empty()) hostile.back()->send(bytes);
        if (end) hostile.back()->end_writing();
    };
    add(report_line(std::string(32, '0'), 1), false);    // a wrong secret
    add("{\"pid\":1}\n", false);                         // none
    add(std::string("\x16\x03\x01\x02\x00 garbage\n", 14), false);  // not JSON
    add("no line end", true);                           // ends before a line
    add(std::string(REPORT_LIMIT + 10, 'x'), false);    // too long, never a line
    add("", false);                                     // says nothing, for now
    // Each refused one is closed with nothing said.
    std::size_t closed = 0;
    ASSERT_TRUE(drive_until(*channel, [&] {
        closed = 0;
        for (std::size_t i = 0; i + 1 < hostile.size(); ++i) {
            if (auto answer = hostile[i]->answer_if_closed()) {
                EXPECT_EQ(*answer, "") << "client " << i;
                ++closed;
            }
        }
        return closed == hostile.size() - 1;
    }));
    EXPECT_FALSE(hostile.back()->answer_if_closed()) << "a silent client is given its time";
    EXPECT_TRUE(channel->take_reports().empty());

    // A flood of silent clients: the channel holds at most its limit, pushing out the oldest.
    for (std::size_t i = 0; i < 3 * REPORT_CONNECTION_LIMIT; ++i) add("", false);
    drive_until(*channel, [&] { return channel->waits().size() >= REPORT_CONNECTION_LIMIT + 1; });
    channel->advance(platform::monotonic_now());
    EXPECT_LE(channel->waits().size(), REPORT_CONNECTION_LIMIT + 1);

    Client real(port);
    real.send(report_line(secret, 99));
    std::vector<ProcessReport> reports;
    ASSERT_TRUE(drive_until(*channel, [&] {
        for (auto& report : channel->take_reports()) reports.push_back(report);
        return !reports.empty();
    }));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().pid, 99);

    // The silent ones are dropped at their deadline.
    ASSERT_TRUE(channel->wake_at());
    channel->advance(*channel->wake_at() + REPORT_DEADLINE);
    EXPECT_EQ(channel->waits().size(), 1u) << "only the listener is left";
}

}  // namespace
}  // namespace vorpel::launch
