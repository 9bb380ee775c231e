#pragma once
// The browser side of the frontend's Node entry (node_app.html). The entry
// talks to its "browser" in the Target domain: it discovers targets, attaches
// to each node target and speaks to it inside a session. The hub answers as a
// browser would: every process that reported itself, and every worker thread
// of an attached process, is a target of type "node"; a session is one
// connection to the process's inspector (or, for a worker, node's NodeWorker
// session inside its parent's). Message ids inside a session are the hub's on
// the way up and the frontend's again on the way back, so the hub's own
// requests never meet the frontend's answers.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "hub/target_connection.hpp"

namespace vorpel::hub {

struct TargetProcess {
    std::int64_t pid = 0;
    std::int64_t parent_pid = 0;
    std::string ws_url;  // "ws://127.0.0.1:PORT/UUID"
    std::string title;   // the process's command line
    std::string url;     // its main script as a file:// URL, may be empty
};

class Hub {
public:
    // `connect` opens a connection to a process's inspector; `to_frontend`
    // takes each protocol message for the page.
    Hub(ConnectTarget connect, std::function<void(std::string message)> to_frontend);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // What the page sent with sendMessageToBackend.
    void from_frontend(std::string_view message);
    // A process reported itself; it waits for the debugger.
    void add_process(TargetProcess process);
    // The page was loaded again: sessions end, targets stay.
    void frontend_reset();
    // Processes and workers known now.
    std::size_t target_count() const;
    // The script with this URL (the launcher's preload, which every process
    // and worker loads) is not the user's: the page is not told of it.
    void hide_script(std::string url);

    struct Node;

private:
    // Every entry runs to its end before the next starts: a call that comes in
    // while another runs (a connection that answers or closes inside send or
    // connect, a page that answers inside to_frontend) waits in `deferred_`.
    class Entry;
    void run_or_defer(std::function<void()> work);

    void handle_frontend(std::string_view message);
    void handle_add_process(TargetProcess process);
    void handle_reset();
    void handle_upstream(std::uint64_t key, std::string_view text);
    bool is_current(std::uint64_t key, std::uint64_t connection_serial);
    bool is_hidden_script(std::string_view params) const;

    // The Target domain.
    void set_discover_targets(std::string_view id, std::string_view params);
    void attach_to_target(std::string_view id, std::string_view params);
    void send_message_to_target(std::string_view id, std::string_view params);
    void detach_from_target(std::string_view id, std::string_view params);

    // Node's own domains, seen on the way back.
    void worker_event(Node& parent, const std::string& method, std::string_view params);

    Node* find(std::uint64_t key);
    Node* find_target(std::string_view target_id);
    Node* find_session(std::string_view session_id);
    Node* find_worker(std::uint64_t parent, std::string_view worker_session);

    Node& add_node(Node node);
    void announce(Node& node);
    void open_connection(Node& node);
    void deliver(Node& node, std::string text);
    void request(Node& node, std::string_view method, std::string_view params);
    // Passes `message` to the node's session; when `id` (a view into `message`)
    // is given, with `new_id` in its place.
    void to_session(const Node& node, std::string_view message, std::string_view id = {}, std::string_view new_id = {});
    void detach_session(Node& node);
    void end_children(std::uint64_t key, bool tell);
    void end_node(std::uint64_t key, bool tell);
    void let_go(std::uint64_t key);

    void answer(std::string_view id, std::string_view result);
    void answer_error(std::string_view id, int code, std::string_view message);
    void event(std::string_view method, std::string_view params);

    ConnectTarget connect_;
    std::function<void(std::string message)> to_frontend_;
    std::map<std::uint64_t, std::unique_ptr<Node>> nodes_;  // in the order they came
    std::map<std::string, std::uint64_t, std::less<>> sessions_;
    std::uint64_t next_key_ = 1;
    std::uint64_t next_session_ = 1;
    std::uint64_t next_connection_ = 1;
    bool discovering_ = false;
    std::string hidden_script_;
    int depth_ = 0;
    std::deque<std::function<void()>> deferred_;
};

}  // namespace vorpel::hub
