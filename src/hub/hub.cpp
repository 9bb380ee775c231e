#include "hub/hub.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "hub/protocol_text.hpp"
#include "json/json.hpp"
#include "json/json_writer.hpp"

namespace vorpel::hub {
namespace {

// JSON-RPC's "method not found" and "invalid params".
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int SERVER_ERROR = -32000;

std::optional<json::Value> parse_params(std::string_view params) {
    if (params.empty()) return json::Value(json::Object());
    auto parsed = json::parse(params);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(*parsed);
}

const std::string* string_member(const json::Value& object, std::string_view name) {
    const json::Value* member = object.member(name);
    return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

bool domain_is(const std::string& method, std::string_view domain) {
    return method.size() > domain.size() && method.compare(0, domain.size(), domain) == 0 && method[domain.size()] == '.';
}

// What a user calls the process or worker that runs a script: the script's
// file name ("app.js" for "file:///srv/my/app.js"); empty for another URL.
std::string script_name(std::string_view url) {
    constexpr std::string_view FILE_SCHEME = "file://";
    if (url.substr(0, FILE_SCHEME.size()) != FILE_SCHEME) return {};
    url = url.substr(url.rfind('/') + 1);
    url = url.substr(0, url.find_first_of("?#"));
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string name;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) >= 0 && hex(url[i + 2]) >= 0) {
            name += static_cast<char>(hex(url[i + 1]) * 16 + hex(url[i + 2]));
            i += 2;
        } else {
            name += url[i];
        }
    }
    return name;
}

}  // namespace

// One inspector session of node that the frontend sees as a target: a
// process's connection, or a worker's session inside its parent's.
struct Hub::Node {
    std::uint64_t key = 0;
    std::uint64_t parent = 0;    // the worker's process or worker; 0 for a process
    std::string target_id;
    std::string title;           // what the page shows beside each of its contexts
    std::string url;             // what the page names the target after
    std::int64_t pid = 0;
    std::string ws_url;          // a process's inspector
    std::string worker_session;  // a worker's NodeWorker session id in its parent
    std::unique_ptr<TargetConnection> connection;  // a process's, while attached
    std::uint64_t connection_serial = 0;            // which of its connections that is
    bool announced = false;      // the page has been told of it
    bool waiting = true;         // for the debugger, until the page lets it run
    bool start_pause_expected = false;  // a worker that waited stops at its first line once
    bool start_resume_expected = false;  // and says it runs again once the hub has let it go on
    std::string session;         // the page's session; empty: not attached
    std::int64_t next_id = 1;
    // Requests on their way up by the id they carry there: the page's session
    // and its own id, or an empty session for the hub's own requests.
    std::map<std::int64_t, std::pair<std::string, std::string>> pending;
    std::optional<double> main_context;  // the default execution context of a process

    std::string target_info(bool attached) const {
        json::Object info;
        info.emplace("targetId", json::Value(target_id));
        info.emplace("type", json::Value("node"));
        info.emplace("title", json::Value(title));
        info.emplace("url", json::Value(url));
        info.emplace("attached", json::Value(attached));
        info.emplace("canAccessOpener", json::Value(false));
        return json::write(json::Value(std::move(info)));
    }
};

class Hub::Entry {
public:
    explicit Entry(Hub& hub) : hub_(hub) { ++hub_.depth_; }
    ~Entry() {
        if (hub_.depth_ == 1) {
            while (!hub_.deferred_.empty()) {
                auto work = std::move(hub_.deferred_.front());
                hub_.deferred_.pop_front();
                work();
            }
        }
        --hub_.depth_;
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    Hub& hub_;
};

Hub::Hub(ConnectTarget connect, std::function<void(std::string message)> to_frontend)
    : connect_(std::move(connect)), to_frontend_(std::move(to_frontend)) {}

Hub::~Hub() {
    // Connections close without telling anyone.
    ++depth_;
    nodes_.clear();
}

void Hub::run_or_defer(std::function<void()> work) {
    if (depth_ > 0) {
        deferred_.push_back(std::move(work));
        return;
    }
    Entry entry(*this);
    work();
}

void Hub::from_frontend(std::string_view message) {
    if (depth_ > 0) {
        deferred_.push_back([this, text = std::string(message)] { handle_frontend(text); });
        return;
    }
    Entry entry(*this);
    handle_frontend(message);
}

void Hub::add_process(TargetProcess process) {
    run_or_defer([this, process = std::move(process)]() mutable { handle_add_process(std::move(process)); });
}

void Hub::frontend_reset() {
    run_or_defer([this] { handle_reset(); });
}

std::size_t Hub::target_count() const { return nodes_.size(); }

void Hub::hide_script(std::string url) { hidden_script_ = std::move(url); }

// --- Finding -------------------------------------------------------------------

Hub::Node* Hub::find(std::uint64_t key) {
    const auto it = nodes_.find(key);
    return it != nodes_.end() ? it->second.get() : nullptr;
}

Hub::Node* Hub::find_target(std::string_view target_id) {
    for (auto& [key, node] : nodes_) {
        if (node->target_id == target_id) return node.get();
    }
    return nullptr;
}

Hub::Node* Hub::find_session(std::string_view session_id) {
    const auto it = sessions_.find(session_id);
    return it != sessions_.end() ? find(it->second) : nullptr;
}

Hub::Node* Hub::find_worker(std::uint64_t parent, std::string_view worker_session) {
    for (auto& [key, node] : nodes_) {
        if (node->parent == parent && node->worker_session == worker_session) return node.get();
    }
    return nullptr;
}

// --- To the page -------------------------------------------------------------------

void Hub::answer(std::string_view id, std::string_view result) {
    to_frontend_("{\"id\":" + std::string(id) + ",\"result\":" + std::string(result) + "}");
}

void Hub::answer_error(std::string_view id, int code, std::string_view message) {
    to_frontend_("{\"id\":" + std::string(id) + ",\"error\":{\"code\":" + std::to_string(code) +
                 ",\"message\":" + json::quoted(message) + "}}");
}

void Hub::event(std::string_view method, std::string_view params) {
    to_frontend_("{\"method\":" + json::quoted(method) + ",\"params\":" + std::string(params) + "}");
}

void Hub::announce(Node& node) {
    if (!discovering_) return;
    node.announced = true;
    event("Target.targetCreated", "{\"targetInfo\":" + node.target_info(!node.session.empty()) + "}");
}

void Hub::to_session(const Node& node, std::string_view message, std::string_view id, std::string_view new_id) {
    if (node.session.empty()) return;
    // Built in one piece: a message may be many megabytes.
    std::string out;
    out.reserve(message.size() + message.size() / 8 + 160);
    out += R"({"method":"Target.receivedMessageFromTarget","params":{"sessionId":)";
    json::append_quoted(out, node.session);
    out += R"(,"message":)";
    if (id.empty()) {
        json::append_quoted(out, message);
    } else {
        // The message with its id replaced, quoted in three pieces (no quote
        // or escape can stand at a cut between two values).
        const auto at = static_cast<std::size_t>(id.data() - message.data());
        json::append_quoted(out, message.substr(0, at));
        out.pop_back();
        const std::size_t id_at = out.size();
        json::append_quoted(out, new_id);
        out.erase(id_at, 1);
        out.pop_back();
        const std::size_t tail = out.size();
        json::append_quoted(out, message.substr(at + id.size()));
        out.erase(tail, 1);
    }
    out += R"(,"targetId":)";
    json::append_quoted(out, node.target_id);
    out += "}}";
    to_frontend_(std::move(out));
}

// --- Up to node --------------------------------------------------------------------

void Hub::deliver(Node& node, std::string text) {
    if (node.parent == 0) {
        if (node.connection) node.connection->send(std::move(text));
        return;
    }
    Node* parent = find(node.parent);
    if (parent == nullptr) return;
    request(*parent, "NodeWorker.sendMessageToWorker",
            "{\"sessionId\":" + json::quoted(node.worker_session) + ",\"message\":" + json::quoted(text) + "}");
}

void Hub::request(Node& node, std::string_view method, std::string_view params) {
    const std::int64_t id = node.next_id++;
    node.pending.emplace(id, std::pair<std::string, std::string>());
    deliver(node, "{\"id\":" + std::to_string(id) + ",\"method\":" + json::quoted(method) + ",\"params\":" +
                      std::string(params) + "}");
}

void Hub::open_connection(Node& node) {
    const std::uint64_t key = node.key;
    const std::uint64_t serial = node.connection_serial = next_connection_++;
    ConnectionEvents events;
    events.opened = [] {};
    events.received = [this, key, serial](std::string_view text) {
        if (depth_ > 0) {
            deferred_.push_back([this, key, serial, copy = std::string(text)] {
                if (is_current(key, serial)) handle_upstream(key, copy);
            });
            return;
        }
        Entry entry(*this);
        handle_upstream(key, text);
    };
    events.closed = [this, key, serial](std::string) {
        run_or_defer([this, key, serial] {
            if (is_current(key, serial)) end_node(key, true);
        });
    };
    node.pending.clear();
    node.main_context.reset();
    node.connection = connect_(node.ws_url, std::move(events));
    // Worker threads come as targets of their own, each waiting for its
    // session; a process that has finished says so instead of holding on.
    request(node, "NodeWorker.enable", "{\"waitForDebuggerOnStart\":true}");
    request(node, "NodeRuntime.notifyWhenWaitingForDisconnect", "{\"enabled\":true}");
}

// --- Ends --------------------------------------------------------------------------

void Hub::detach_session(Node& node) {
    if (node.session.empty()) return;
    const std::string session = std::exchange(node.session, std::string());
    sessions_.erase(session);
    event("Target.detachedFromTarget",
          "{\"sessionId\":" + json::quoted(session) + ",\"targetId\":" + json::quoted(node.target_id) + "}");
}

void Hub::end_children(std::uint64_t key, bool tell) {
    std::vector<std::uint64_t> children;
    for (const auto& [child_key, child] : nodes_) {
        if (child->parent == key) children.push_back(child_key);
    }
    for (const auto child : children) end_node(child, tell);
}

void Hub::end_node(std::uint64_t key, bool tell) {
    end_children(key, tell);
    Node* node = find(key);
    if (node == nullptr) return;
    if (tell) {
        detach_session(*node);
        if (node->announced) event("Target.targetDestroyed", "{\"targetId\":" + json::quoted(node->target_id) + "}");
    }
    sessions_.erase(node->session);
    // Closes the connection; it tells nothing more.
    nodes_.erase(key);
}

void Hub::let_go(std::uint64_t key) {
    // Closing the connection is what a process waiting for its debugger to go needs to end.
    end_node(key, true);
}

bool Hub::is_current(std::uint64_t key, std::uint64_t serial) {
    const Node* node = find(key);
    return node != nullptr && node->connection && node->connection_serial == serial;
}

// --- From the page -------------------------------------------------------------------

void Hub::handle_frontend(std::string_view message) {
    const auto fields = read_fields(message);
    if (!fields || !fields->id || !fields->method) return;
    const std::string_view id = *fields->id;
    const std::string& method = *fields->method;
    const std::string_view params = fields->params.value_or(std::string_view());
    if (method == "Target.setDiscoverTargets") {
        set_discover_targets(id, params);
    } else if (method == "Target.setRemoteLocations") {
        // Launch mode has its own targets; the page's list of remote addresses adds none.
        answer(id, "{}");
    } else if (method == "Target.attachToTarget") {
        attach_to_target(id, params);
    } else if (method == "Target.sendMessageToTarget") {
        send_message_to_target(id, params);
    } else if (method == "Target.detachFromTarget") {
        detach_from_target(id, params);
    } else {
        answer_error(id, METHOD_NOT_FOUND, "'" + method + "' wasn't found");
    }
}

void Hub::set_discover_targets(std::string_view id, std::string_view params) {
    const auto parsed = parse_params(params);
    const json::Value* discover = parsed ? parsed->member("discover") : nullptr;
    if (discover == nullptr || !discover->is_bool()) return answer_error(id, INVALID_PARAMS, "Invalid parameters");
    // A page asks this once: asking again while discovering means the page was
    // loaded again (a crashed renderer) and knows none of the sessions.
    if (discovering_ && discover->as_bool()) handle_reset();
    answer(id, "{}");
    const bool was = std::exchange(discovering_, discover->as_bool());
    if (!discovering_ || was) return;
    for (auto& [key, node] : nodes_) announce(*node);
}

void Hub::attach_to_target(std::string_view id, std::string_view params) {
    const auto parsed = parse_params(params);
    const std::string* target_id = parsed ? string_member(*parsed, "targetId") : nullptr;
    if (target_id == nullptr) return answer_error(id, INVALID_PARAMS, "Invalid parameters");
    const json::Value* flatten = parsed->member("flatten");
    if (flatten != nullptr && flatten->is_bool() && flatten->as_bool()) {
        return answer_error(id, SERVER_ERROR, "Only sessions with flatten: false are served");
    }
    Node* node = find_target(*target_id);
    if (node == nullptr) return answer_error(id, INVALID_PARAMS, "No target with given id found");
    if (!node->session.empty()) return answer_error(id, SERVER_ERROR, "Target is already attached");

    node->session = "session-" + std::to_string(next_session_++);
    sessions_.emplace(node->session, node->key);
    const std::string session = node->session;
    event("Target.attachedToTarget", "{\"sessionId\":" + json::quoted(session) + ",\"targetInfo\":" +
                                         node->target_info(true) + ",\"waitingForDebugger\":" +
                                         (node->waiting ? "true" : "false") + "}");
    answer(id, "{\"sessionId\":" + json::quoted(session) + "}");
    if (node->parent == 0) open_connection(*node);
}

void Hub::send_message_to_target(std::string_view id, std::string_view params) {
    const auto parsed = parse_params(params);
    const std::string* session = parsed ? string_member(*parsed, "sessionId") : nullptr;
    const std::string* message = parsed ? string_member(*parsed, "message") : nullptr;
    if (session == nullptr || message == nullptr) return answer_error(id, INVALID_PARAMS, "Invalid parameters");
    Node* node = find_session(*session);
    if (node == nullptr) return answer_error(id, INVALID_PARAMS, "No session with given id");
    answer(id, "{}");

    const auto fields = read_fields(*message);
    if (!fields || !fields->id) return;
    if (fields->method == "Runtime.runIfWaitingForDebugger") node->waiting = false;
    const std::int64_t upstream_id = node->next_id++;
    node->pending.emplace(upstream_id, std::pair(*session, std::string(*fields->id)));
    deliver(*node, with_id(*message, *fields->id, std::to_string(upstream_id)));
}

void Hub::detach_from_target(std::string_view id, std::string_view params) {
    const auto parsed = parse_params(params);
    const std::string* session = parsed ? string_member(*parsed, "sessionId") : nullptr;
    Node* node = session != nullptr ? find_session(*session) : nullptr;
    if (node == nullptr) return answer_error(id, INVALID_PARAMS, "No session with given id");
    answer(id, "{}");
    if (node->parent == 0) {
        // A new session starts on a new connection: node keeps nothing of the old one.
        end_children(node->key, true);
        node->connection.reset();
        node->pending.clear();
        detach_session(*node);
        return;
    }
    // node's session with the worker ends too; it is offered again only on a new parent session.
    const std::uint64_t key = node->key;
    if (Node* parent = find(node->parent)) {
        request(*parent, "NodeWorker.detach", "{\"sessionId\":" + json::quoted(node->worker_session) + "}");
    }
    end_node(key, true);
}

void Hub::handle_add_process(TargetProcess process) {
    for (auto& [key, node] : nodes_) {
        if (node->parent != 0 || node->pid != process.pid) continue;
        if (node->ws_url == process.ws_url) return;
        // The same pid with another inspector: the old process has gone.
        end_node(key, true);
        break;
    }
    Node node;
    node.pid = process.pid;
    node.ws_url = std::move(process.ws_url);
    // The script names the process; a process without one, its command line.
    const std::string name = script_name(process.url);
    node.title = name.empty() ? process.title : name;
    node.url = process.url.empty() ? std::move(process.title) : std::move(process.url);
    node.target_id = "process-" + std::to_string(next_key_);
    announce(add_node(std::move(node)));
}

Hub::Node& Hub::add_node(Node node) {
    node.key = next_key_++;
    auto owned = std::make_unique<Node>(std::move(node));
    Node& added = *owned;
    nodes_.emplace(added.key, std::move(owned));
    return added;
}

void Hub::handle_reset() {
    discovering_ = false;
    sessions_.clear();
    std::vector<std::uint64_t> workers;
    for (auto& [key, node] : nodes_) {
        node->announced = false;
        node->session.clear();
        if (node->parent != 0) {
            workers.push_back(key);
        } else {
            node->connection.reset();
            node->pending.clear();
        }
    }
    for (const auto key : workers) nodes_.erase(key);
}

// --- From node ----------------------------------------------------------------------

namespace {

bool reason_is(std::string_view params, std::string_view reason) {
    const auto parsed = parse_params(params);
    const json::Value* given = parsed ? parsed->member("reason") : nullptr;
    return given != nullptr && given->is_string() && given->as_string() == reason;
}

}  // namespace

void Hub::handle_upstream(std::uint64_t key, std::string_view text) {
    Node* node = find(key);
    if (node == nullptr) return;
    const auto fields = read_fields(text);
    if (!fields) return;
    if (fields->id) {
        const auto id = whole_number(*fields->id);
        const auto it = id ? node->pending.find(*id) : node->pending.end();
        if (it == node->pending.end()) return;
        auto [session, frontend_id] = std::move(it->second);
        node->pending.erase(it);
        // The hub's own requests need nothing from their answers; an answer
        // for a session that has ended is dropped.
        if (session.empty() || session != node->session) return;
        to_session(*node, text, *fields->id, frontend_id);
        return;
    }
    if (!fields->method) return;
    const std::string& method = *fields->method;
    const std::string_view params = fields->params.value_or(std::string_view());
    if (domain_is(method, "NodeWorker") || domain_is(method, "NodeRuntime")) {
        // The hub's own domains: the page never asked for them.
        if (method == "NodeRuntime.waitingForDisconnect") {
            if (node->parent == 0) let_go(key);
            return;
        }
        worker_event(*node, method, params);
        return;
    }
    if (method == "Debugger.paused" && std::exchange(node->start_pause_expected, false) &&
        reason_is(params, "Break on start")) {
        // node stops a worker that waited for the debugger at its first line,
        // as --inspect-brk would; it runs on to its own breakpoints instead, as
        // a page's workers do. The page never saw the pause: the resumed
        // that answers the hub's resume is not its either.
        node->start_resume_expected = true;
        request(*node, "Debugger.resume", "{}");
        return;
    }
    if (method == "Debugger.resumed" && std::exchange(node->start_resume_expected, false)) return;
    // A resume that never took (the worker's session ended, say) leaves the page's own pauses and resumes alone.
    if (method == "Debugger.paused") node->start_resume_expected = false;
    // The page never learns of a hidden script: without its scriptParsed the
    // frontend lists no file for it and leaves its frames out of a pause.
    if ((method == "Debugger.scriptParsed" || method == "Debugger.scriptFailedToParse") && is_hidden_script(params)) {
        return;
    }
    std::optional<double> ended_context;
    if (node->parent == 0 && (method == "Runtime.executionContextCreated" || method == "Runtime.executionContextDestroyed")) {
        if (const auto parsed = parse_params(params)) {
            const json::Value* context = parsed->member("context");
            const json::Value* aux = context != nullptr ? context->member("auxData") : nullptr;
            const json::Value* is_default = aux != nullptr ? aux->member("isDefault") : nullptr;
            const json::Value* context_id = context != nullptr ? context->member("id") : nullptr;
            if (is_default != nullptr && is_default->is_bool() && is_default->as_bool() && context_id != nullptr &&
                context_id->is_number()) {
                node->main_context = context_id->as_number();
            }
            const json::Value* destroyed = parsed->member("executionContextId");
            if (destroyed != nullptr && destroyed->is_number()) ended_context = destroyed->as_number();
        }
    }
    to_session(*node, text);
    // A host without NodeRuntime (deno, an old node) ends its main context
    // instead when it has finished and would wait for the debugger.
    if (ended_context && ended_context == node->main_context) let_go(key);
}

bool Hub::is_hidden_script(std::string_view params) const {
    // Most scripts are told apart without decoding their params.
    if (hidden_script_.empty() || params.find(hidden_script_) == std::string_view::npos) return false;
    const auto parsed = parse_params(params);
    const std::string* url = parsed ? string_member(*parsed, "url") : nullptr;
    return url != nullptr && *url == hidden_script_;
}

void Hub::worker_event(Node& parent, const std::string& method, std::string_view params) {
    const auto parsed = parse_params(params);
    if (!parsed) return;
    const std::string* worker_session = string_member(*parsed, "sessionId");
    if (worker_session == nullptr) return;
    if (method == "NodeWorker.attachedToWorker") {
        if (find_worker(parent.key, *worker_session) != nullptr) return;
        const json::Value* info = parsed->member("workerInfo");
        const std::string* title = info != nullptr ? string_member(*info, "title") : nullptr;
        const std::string* url = info != nullptr ? string_member(*info, "url") : nullptr;
        const json::Value* waiting = parsed->member("waitingForDebugger");
        Node worker;
        worker.parent = parent.key;
        worker.pid = parent.pid;
        worker.worker_session = *worker_session;
        const std::string node_title = title != nullptr ? *title : std::string("worker");
        // The page names a target after its url: node's title for the worker
        // ("[worker 1]") keeps it apart from its parent running the same file.
        worker.url = url != nullptr && !url->empty() ? node_title + " " + *url : node_title;
        const std::string name = url != nullptr ? script_name(*url) : std::string();
        worker.title = name.empty() ? node_title : name;
        worker.waiting = waiting != nullptr && waiting->is_bool() && waiting->as_bool();
        worker.start_pause_expected = worker.waiting;
        worker.target_id = "worker-" + std::to_string(next_key_);
        Node& added = add_node(std::move(worker));
        announce(added);
        // Workers of the worker come the same way.
        request(added, "NodeWorker.enable", "{\"waitForDebuggerOnStart\":true}");
    } else if (method == "NodeWorker.detachedFromWorker") {
        if (Node* worker = find_worker(parent.key, *worker_session)) end_node(worker->key, true);
    } else if (method == "NodeWorker.receivedMessageFromWorker") {
        const std::string* message = string_member(*parsed, "message");
        Node* worker = find_worker(parent.key, *worker_session);
        if (worker != nullptr && message != nullptr) handle_upstream(worker->key, *message);
    }
}

}  // namespace vorpel::hub
