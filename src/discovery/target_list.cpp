#include "discovery/target_list.hpp"

#include <optional>
#include <vector>

#include "text/utf8.hpp"
#include "discovery/http_response.hpp"
#include "discovery/socket_address.hpp"
#include "platform/clock.hpp"
#include "platform/sockets.hpp"

namespace vorpel {
namespace {

constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;

Result<platform::TcpConnection> connect_to_inspector(std::string_view address) {
    auto endpoints = resolve_socket_addresses(address);
    if (!endpoints) return std::unexpected(std::move(endpoints.error()));
    if (endpoints->empty()) return fail("could not resolve to any addresses");
    std::string last_error;
    for (const auto& endpoint : *endpoints) {
        auto connection = platform::TcpConnection::connect_to(endpoint);
        if (connection) return std::move(*connection);
        last_error = std::move(connection.error());
    }
    return fail(std::move(last_error));
}

Result<void> send_all(platform::TcpConnection& connection, std::string_view text) {
    auto bytes = std::as_bytes(std::span(text.data(), text.size()));
    while (!bytes.empty()) {
        auto sent = connection.send_some(bytes);
        if (!sent) return fail(std::move(sent.error()));
        if (*sent == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(*sent);
    }
    return {};
}

// Reads until the peer ends the stream, or until the body that a valid
// Content-Length announces is complete: node keeps the connection open after
// answering, so waiting for the end would never succeed there.
Result<std::string> receive_response(platform::TcpConnection& connection) {
    std::string response;
    std::size_t searched = 0;  // bytes already searched for the end of the head
    std::optional<std::size_t> expected_size;
    bool head_complete = false;
    while (true) {
        const std::size_t old_size = response.size();
        response.resize(old_size + RECEIVE_CHUNK);
        auto received = connection.receive_some(std::as_writable_bytes(std::span(response.data() + old_size, RECEIVE_CHUNK)));
        if (!received) return fail(std::move(received.error()));
        response.resize(old_size + *received);
        if (*received == 0) break;
        if (response.size() > MAX_RESPONSE_SIZE) return fail("inspector response exceeds 16 MiB");
        if (!head_complete) {
            const auto end = std::string_view(response).find(HEAD_END, searched >= 3 ? searched - 3 : 0);
            searched = response.size();
            if (end != std::string_view::npos) {
                head_complete = true;
                if (auto length = declared_content_length(std::string_view(response).substr(0, end))) {
                    expected_size = end + HEAD_END.size() + *length;
                }
            }
        }
        if (expected_size && response.size() >= *expected_size) {
            response.resize(*expected_size);
            break;
        }
    }
    return response;
}

}  // namespace

std::string target_list_request(std::string_view address, std::string_view path) {
    std::string request = "GET ";
    request.append(path).append(" HTTP/1.0\r\nHost: ").append(address);
    request.append("\r\nAccept: application/json\r\nConnection: close\r\n\r\n");
    return request;
}

Result<std::string> fetch_once(std::string_view address, std::string_view path) {
    auto connection = with_context(connect_to_inspector(address), "connect to inspector at " + std::string(address));
    if (!connection) return std::unexpected(std::move(connection.error()));
    if (auto set = connection->set_receive_timeout(READ_TIMEOUT); !set) return fail(std::move(set.error()));
    if (auto sent = send_all(*connection, target_list_request(address, path)); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    auto response = receive_response(*connection);
    if (!response) return std::unexpected(std::move(response.error()));
    if (!is_valid_utf8(*response)) return fail("stream did not contain valid UTF-8");
    const auto parts = split_http_response(*response);
    if (!parts) return fail("malformed HTTP response from inspector");
    const auto status_line = status_line_of(parts->head);
    if (!status_line_is_ok(status_line)) return fail("inspector returned non-200: " + std::string(status_line));
    return std::string(parts->body);
}

Result<std::string> fetch_target_list(std::string_view address) {
    const auto deadline = platform::monotonic_now() + DISCOVERY_TIMEOUT;
    while (true) {
        auto body = fetch_once(address, "/json");
        if (body || platform::monotonic_now() >= deadline) return body;
        platform::pause_for(RETRY_PAUSE);
    }
}

}  // namespace vorpel
