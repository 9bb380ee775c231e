// WebSocket clients over libsoup, the HTTP library WebKitGTK already loads.
// A connection's GLib objects live in a Link that the client and the pending
// handshake share: whichever goes last frees it, so a client destroyed while
// its handshake is under way is never called back.

#include "window/websocket_client.hpp"

#include <libsoup/soup.h>

#include <deque>

namespace vorpel::window {
namespace {

struct Link {
    WebSocketEvents events;
    GCancellable* cancellable = g_cancellable_new();
    SoupWebsocketConnection* connection = nullptr;
    std::deque<std::string> queued;  // sent before the handshake was done
    bool client_gone = false;
    bool handshake_pending = true;
    bool closed_reported = false;

    ~Link() {
        if (connection != nullptr) {
            g_signal_handlers_disconnect_by_data(connection, this);
            if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN) {
                soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            }
            g_object_unref(connection);
        }
        g_object_unref(cancellable);
    }

    void send_now(const std::string& text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        soup_websocket_connection_send_message(connection, SOUP_WEBSOCKET_DATA_TEXT, bytes);
        g_bytes_unref(bytes);
    }

    // The callback may destroy the client, and with it this link: nothing is touched after it.
    void report_closed(std::string reason) {
        if (closed_reported || client_gone) return;
        closed_reported = true;
        auto closed = std::move(events.closed);
        if (closed) closed(std::move(reason));
    }
};

SoupSession* shared_session() {
    // One session for every target: loopback connections, never through a proxy.
    static SoupSession* session = [] {
        SoupSession* made = soup_session_new();
        soup_session_set_proxy_resolver(made, nullptr);
        return made;
    }();
    return session;
}

void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* link = static_cast<Link*>(data);
    if (type != SOUP_WEBSOCKET_DATA_TEXT || link->client_gone || !link->events.received) return;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    link->events.received(std::string_view(bytes != nullptr ? bytes : "", size));
}

void on_closed(SoupWebsocketConnection* connection, gpointer data) {
    auto* link = static_cast<Link*>(data);
    const char* said = soup_websocket_connection_get_close_data(connection);
    std::string reason = "closed (code " + std::to_string(soup_websocket_connection_get_close_code(connection)) + ")";
    if (said != nullptr && *said != '\0') reason += ": " + std::string(said);
    link->report_closed(std::move(reason));
}

void on_error(SoupWebsocketConnection*, GError* error, gpointer data) {
    // "closed" follows; keep the first reason for it.
    auto* link = static_cast<Link*>(data);
    link->report_closed(error != nullptr ? error->message : "connection failed");
}

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* link = static_cast<Link*>(data);
    link->handshake_pending = false;
    GError* error = nullptr;
    SoupWebsocketConnection* connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
    if (link->client_gone) {
        if (connection != nullptr) g_object_unref(connection);
        if (error != nullptr) g_error_free(error);
        delete link;
        return;
    }
    if (connection == nullptr) {
        std::string reason = error != nullptr ? error->message : "handshake failed";
        if (error != nullptr) g_error_free(error);
        return link->report_closed("cannot connect: " + reason);
    }
    link->connection = connection;
    soup_websocket_connection_set_max_incoming_payload_size(connection, WEBSOCKET_MESSAGE_LIMIT);
    g_signal_connect(connection, "message", G_CALLBACK(on_message), link);
    g_signal_connect(connection, "error", G_CALLBACK(on_error), link);
    g_signal_connect(connection, "closed", G_CALLBACK(on_closed), link);
    while (!link->queued.empty()) {
        link->send_now(link->queued.front());
        link->queued.pop_front();
    }
    if (link->events.opened) link->events.opened();
}

class SoupWebSocketClient final : public WebSocketClient {
public:
    explicit SoupWebSocketClient(Link* link) : link_(link) {}
    ~SoupWebSocketClient() override {
        link_->client_gone = true;
        if (link_->handshake_pending) {
            // on_connected frees the link once the cancelled handshake has finished.
            g_cancellable_cancel(link_->cancellable);
        } else {
            delete link_;
        }
    }
    SoupWebSocketClient(const SoupWebSocketClient&) = delete;
    SoupWebSocketClient& operator=(const SoupWebSocketClient&) = delete;

    void send(std::string text) override {
        if (link_->closed_reported) return;
        if (link_->connection == nullptr) {
            link_->queued.push_back(std::move(text));
        } else if (soup_websocket_connection_get_state(link_->connection) == SOUP_WEBSOCKET_STATE_OPEN) {
            link_->send_now(text);
        }
    }

private:
    Link* link_;
};

}  // namespace

std::unique_ptr<WebSocketClient> connect_websocket(EventLoop&, const std::string& address, WebSocketEvents events) {
    auto* link = new Link;
    link->events = std::move(events);
    SoupMessage* message = soup_message_new("GET", address.c_str());
    if (message == nullptr) {
        // Reported from the loop, as every other outcome is; the link stays until then.
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
            auto* held = static_cast<Link*>(data);
            held->handshake_pending = false;
            if (held->client_gone) {
                delete held;
            } else {
                held->report_closed("not a WebSocket address");  // may free the link
            }
            return G_SOURCE_REMOVE;
        }, link, nullptr);
        return std::make_unique<SoupWebSocketClient>(link);
    }
    soup_session_websocket_connect_async(shared_session(), message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         link->cancellable, on_connected, link);
    g_object_unref(message);
    return std::make_unique<SoupWebSocketClient>(link);
}

}  // namespace vorpel::window
