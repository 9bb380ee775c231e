#include "discovery/target_list.hpp"

#include <span>

#include "discovery/socket_address.hpp"
#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel::discovery {
namespace {

constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;

base::Result<platform::TcpConnection> connect_to_inspector(std::string_view address) {
    auto endpoints = resolve_socket_addresses(address);
    if (!endpoints) return std::unexpected(std::move(endpoints.error()));
    if (endpoints->empty()) return base::fail("could not resolve to any addresses");
    std::string last_error;
    for (const auto& endpoint : *endpoints) {
        auto connection = platform::TcpConnection::connect_to(endpoint);
        if (connection) return std::move(*connection);
        last_error = std::move(connection.error());
    }
    return base::fail(std::move(last_error));
}

base::Result<void> send_all(platform::TcpConnection& connection, std::string_view text) {
    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    while (!bytes.empty()) {
        auto sent = connection.send_some(bytes);
        if (!sent) return base::fail(std::move(sent.error()));
        if (*sent == 0) return base::fail("failed to write whole buffer");
        bytes = bytes.subspan(*sent);
    }
    return {};
}

// Reads until the peer ends the stream, or until the response is complete:
// node keeps the connection open after answering with a Content-Length, so
// waiting for the end would never succeed there.
base::Result<void> receive_response(platform::TcpConnection& connection, HttpResponseReader& reader) {
    std::string buffer(RECEIVE_CHUNK, '\0');
    while (true) {
        auto received = connection.receive_some(std::as_writable_bytes(std::span(buffer.data(), buffer.size())));
        if (!received) return base::fail(std::move(received.error()));
        if (*received == 0) return {};
        if (reader.feed(std::string_view(buffer.data(), *received))) return {};
    }
}

}  // namespace

std::string target_list_request(std::string_view address, std::string_view path, HttpVersion version) {
    std::string request = "GET ";
    request.append(path).append(version == HttpVersion::http_1_0 ? " HTTP/1.0" : " HTTP/1.1");
    request.append("\r\nHost: ").append(address);
    request.append("\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    return request;
}

FetchAttempt fetch_once(std::string_view address, std::string_view path, HttpVersion version) {
    auto connection = base::with_context(connect_to_inspector(address), "connect to inspector at " + std::string(address));
    if (!connection) return {std::unexpected(std::move(connection.error()))};
    if (auto set = connection->set_receive_timeout(READ_TIMEOUT); !set) return {base::fail(std::move(set.error()))};
    if (auto sent = send_all(*connection, target_list_request(address, path, version)); !sent) {
        return {std::unexpected(std::move(sent.error()))};
    }
    HttpResponseReader reader;
    if (auto received = receive_response(*connection, reader); !received) {
        return {std::unexpected(std::move(received.error()))};
    }
    return {reader.finish(), reader.received_nothing()};
}

base::Result<std::string> fetch_target_list(std::string_view address) {
    const auto deadline = platform::monotonic_now() + DISCOVERY_TIMEOUT;
    HttpVersion version = HttpVersion::http_1_0;
    while (true) {
        auto attempt = fetch_once(address, "/json", version);
        if (attempt.body || platform::monotonic_now() >= deadline) return std::move(attempt.body);
        if (attempt.empty_reply && version == HttpVersion::http_1_0) {
            version = HttpVersion::http_1_1;  // at once: the peer has answered, just not to HTTP/1.0
            continue;
        }
        platform::pause_for(RETRY_PAUSE);
    }
}

}  // namespace vorpel::discovery
