// The hub between a scripted frontend (the Node entry's Target domain calls)
// and fake connections to node processes that answer as node does.

#include "hub/hub.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "json/json.hpp"
#include "json/json_writer.hpp"

namespace vorpel::hub {
namespace {

// What one connection saw, kept after the hub has destroyed the connection.
struct Wire {
    // The URL the hub passed to the connect callback. It tells connections to different processes
    // apart, and AttachAndDetachInAnyOrder uses it to find which target a wire belongs to.
    std::string ws_url;
    // The hub's own callbacks for this connection. A test plays node by calling received(text) or
    // closed(reason) on them. They sit in the wire and not in the connection, so the callback
    // being run still exists when the hub destroys the connection from inside it.
    ConnectionEvents events;
    // Texts in the order the hub sent them, its own start-up requests first. sent_on() gives the
    // same list without those requests.
    std::vector<std::string> sent;
    // Set by the destructor of FakeConnection. It is how a test sees that the hub has dropped a
    // connection, as the hub owns the object and the test holds just the wire.
    bool destroyed = false;
};

// Stands in for the WebSocket to one node process. It writes what happens to it into the shared
// Wire and hands each sent text to an optional callback, which may answer at once. The hub owns it
// through a unique_ptr, while HubTest keeps the Wire.
class FakeConnection final : public TargetConnection {
public:
    FakeConnection(std::shared_ptr<Wire> wire, std::function<void(FakeConnection&, const std::string&)> on_send)
        : wire_(std::move(wire)), on_send_(std::move(on_send)) {}
    ~FakeConnection() override { wire_->destroyed = true; }
    void send(std::string text) override {
        // The wire outlives the connection, so the flag can still be read here if the hub sends on
        // a connection it has already let go.
        EXPECT_FALSE(wire_->destroyed);
        // Recorded before the callback runs: the callback may call back into the hub and cause
        // more sends, and the record should keep the order in which they were made.
        wire_->sent.push_back(text);
        if (on_send_) on_send_(*this, text);
    }
    Wire& wire() { return *wire_; }

private:
    std::shared_ptr<Wire> wire_;
    std::function<void(FakeConnection&, const std::string&)> on_send_;
};

// Text that does not parse fails the test with the text shown, but does not stop it. The null
// value returned then lets the checks that follow run and report as well.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value ? *value : json::Value();
}

// Follows the member names down from the value and gives the result as text, so that one EXPECT_EQ
// form serves every type. A string comes back without quotes, anything else as its JSON: the id
// 900 reads "900" and a flag reads "true". A name that is absent gives "<missing>", which the
// tests also use to recognise an answer, since it has no "method".
std::string string_at(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (auto name : path) {
        at = at->member(name);
        if (at == nullptr) return "<missing>";
    }
    if (at->is_string()) return at->as_string();
    return json::write(*at);
}

class HubTest : public ::testing::Test {
protected:
    // Gives the hub its two ways out: one callback that opens a connection and one that carries
    // messages to the page. Both capture the fixture, so what they touch must exist for as long as
    // hub_ does.
    HubTest()
        : hub_(
              [this](const std::string& ws_url, ConnectionEvents events) -> std::unique_ptr<TargetConnection> {
                  auto wire = std::make_shared<Wire>();
                  wire->ws_url = ws_url;
                  wire->events = std::move(events);
                  // Kept before the refusal below, so that a refused connection also has its wire
                  // and a test can check what became of it.
                  wires_.push_back(wire);
                  // The failure is reported while the hub is still inside its connect call and has
                  // no connection object yet. The events were moved into the wire above, so they
                  // must be called through it.
                  if (refuse_.contains(ws_url)) wire->events.closed("connection refused");
                  return std::make_unique<FakeConnection>(wire, on_send_);
              },
              [this](std::string message) {
                  // Recorded before the page reacts. A reaction may call the hub again, and the
                  // messages that follow from it must come after this one in to_page_.
                  to_page_.push_back(message);
                  if (page_reacts_) page_reacts_(parsed(message));
              }) {}

    // The page sends a message of the Target domain; returns what came back to it since.
    std::vector<json::Value> page(std::string_view message) {
        // Remembers how many messages there were, so that the result holds just what this call
        // caused. This works because the hub answers before from_frontend returns; there is no
        // thread or loop to wait for.
        const auto first = to_page_.size();
        hub_.from_frontend(message);
        return since(first);
    }
    // Parses the messages from position `first` on. Such a position is good until to_page_ is
    // cleared; a later clear would make it point past messages that are new, and they would be
    // left out.
    std::vector<json::Value> since(std::size_t first) const {
        std::vector<json::Value> values;
        for (auto i = first; i < to_page_.size(); ++i) values.push_back(parsed(to_page_[i]));
        return values;
    }

    // Describes a process with a fixed command line, "node app.js", which the hub falls back on
    // for title and url when the script's url is left empty.
    void add(std::int64_t pid, std::string ws_url, std::string url = "") {
        hub_.add_process({pid, 1, std::move(ws_url), "node app.js", std::move(url)});
    }
    std::string target_id_of(std::size_t index) {
        // Rebuilt from the recorded messages on each call, in the order of the announcements.
        // Workers count too, and so do targets that have ended since: after one process and one
        // worker, index 1 is the worker. Once to_page_ is cleared the earlier ids are gone, so a
        // test that clears it reads the id first.
        std::vector<std::string> ids;
        for (const auto& message : to_page_) {
            const auto value = parsed(message);
            if (string_at(value, {"method"}) == "Target.targetCreated") ids.push_back(string_at(value, {"params", "targetInfo", "targetId"}));
        }
        return index < ids.size() ? ids[index] : "<none>";
    }
    // Attaches as the entry does; returns the session id.
    std::string attach(const std::string& target_id) {
        // The id 900 picks the answer out of what comes back, as the Target.attachedToTarget event
        // arrives ahead of it. A refused attach still has an answer with that id but no result,
        // and gives "<missing>"; with no answer at all it is "<not attached>".
        const auto answers = page(R"({"id":900,"method":"Target.attachToTarget","params":{"targetId":)" + json::quoted(target_id) +
                                  R"(,"flatten":false}})");
        for (const auto& answer : answers) {
            if (string_at(answer, {"id"}) == "900") return string_at(answer, {"result", "sessionId"});
        }
        return "<not attached>";
    }
    std::vector<json::Value> to_target(const std::string& session, std::string_view inner) {
        // The inner message travels as a JSON string inside the outer one, so it is quoted and
        // escaped. What is returned starts with the hub's answer to 901 and may hold the target's
        // own messages after it.
        return page(R"({"id":901,"method":"Target.sendMessageToTarget","params":{"sessionId":)" + json::quoted(session) +
                    R"(,"message":)" + json::quoted(inner) + "}}");
    }
    // What node sends on connection `index`.
    void from_node(std::size_t index, std::string_view text) { wires_.at(index)->events.received(text); }
    // `inner` from worker session "1" of the process on connection 0, as node relays it.
    void from_worker(const std::string& inner) {
        // Connection 0 and session "1" match WORKER_ATTACHED, so a test must have attached to its
        // first process and delivered that message before this reaches a worker.
        from_node(0, R"({"method":"NodeWorker.receivedMessageFromWorker","params":{"sessionId":"1","message":)" +
                         json::quoted(inner) + "}}");
    }
    // The messages on connection `index` that were not the hub's own start-up requests.
    std::vector<json::Value> sent_on(std::size_t index) const {
        std::vector<json::Value> values;
        for (const auto& text : wires_.at(index)->sent) {
            auto value = parsed(text);
            const auto method = string_at(value, {"method"});
            // Picked out by method name. The hub's wrapped requests to workers,
            // NodeWorker.sendMessageToWorker, do stay in the list.
            if (method == "NodeWorker.enable" || method == "NodeRuntime.notifyWhenWaitingForDisconnect") continue;
            values.push_back(std::move(value));
        }
        return values;
    }
    // The inner messages the page got in receivedMessageFromTarget for `session`.
    static std::vector<json::Value> inner_messages(const std::vector<json::Value>& messages, const std::string& session) {
        std::vector<json::Value> inner;
        for (const auto& message : messages) {
            // Answers and other Target events are passed over, and so are messages for other
            // sessions. What remains is what one DevTools session would see, unwrapped from its
            // string.
            if (string_at(message, {"method"}) != "Target.receivedMessageFromTarget") continue;
            if (string_at(message, {"params", "sessionId"}) != session) continue;
            inner.push_back(parsed(string_at(message, {"params", "message"})));
        }
        return inner;
    }
    // The method of each message in order, to compare a whole sequence at once. An answer shows up
    // as "<missing>", so its place among the events is checked too.
    static std::vector<std::string> methods(const std::vector<json::Value>& messages) {
        std::vector<std::string> names;
        for (const auto& message : messages) names.push_back(string_at(message, {"method"}));
        return names;
    }

    // One wire per connection the hub has asked for, in that order. Attaching again after a detach
    // adds a new entry, so index 1 can be the second connection to the same process.
    std::vector<std::shared_ptr<Wire>> wires_;
    // URLs whose connection is refused while it is being opened.
    std::set<std::string> refuse_;
    // Copied into a connection when it is made, so a test has to set it before the page attaches;
    // a later change would not reach connections that exist already.
    std::function<void(FakeConnection&, const std::string&)> on_send_;
    // Runs inside the hub's call to the page callback, which lets a test call the hub while it is
    // still at work.
    std::function<void(const json::Value&)> page_reacts_;
    // The texts as the hub wrote them, not parsed, so that tests can compare field order and
    // number format exactly.
    std::vector<std::string> to_page_;
    // Declared last on purpose of order: members are destroyed in reverse, so the hub and its
    // connections go before the containers and functions its callbacks use.
    Hub hub_;
};

constexpr std::string_view DISCOVER = R"({"id":1,"method":"Target.setDiscoverTargets","params":{"discover":true}})";

TEST_F(HubTest, TargetsAreAnnouncedOnceThePageDiscovers) {
    // Processes reported before the page asks are remembered silently and listed once it does, in
    // the order they were added.
    add(41, "ws://127.0.0.1:4001/a", "file:///srv/app.js");
    add(42, "ws://127.0.0.1:4002/b");
    EXPECT_TRUE(to_page_.empty());

    const auto answers = page(DISCOVER);
    // The answer to the request comes first, then one Target.targetCreated for each of the two
    // processes.
    ASSERT_EQ(3u, answers.size());
    EXPECT_EQ(R"({"id":1,"result":{}})", json::write(answers[0]));
    EXPECT_EQ("Target.targetCreated", string_at(answers[1], {"method"}));
    EXPECT_EQ("node", string_at(answers[1], {"params", "targetInfo", "type"}));
    EXPECT_EQ("false", string_at(answers[1], {"params", "targetInfo", "attached"}));
    EXPECT_EQ("file:///srv/app.js", string_at(answers[1], {"params", "targetInfo", "url"}));
    // Without a script, the command line names it.
    EXPECT_EQ("node app.js", string_at(answers[2], {"params", "targetInfo", "url"}));
    EXPECT_NE(target_id_of(0), target_id_of(1));

    const auto before = to_page_.size();
    // Once the page has discovered, a new process is announced as soon as it is added, without
    // another request.
    add(43, "ws://127.0.0.1:4003/c");
    EXPECT_EQ(std::vector<std::string>{"Target.targetCreated"}, methods(since(before)));
    // The same process reporting again is the same target.
    add(43, "ws://127.0.0.1:4003/c");
    // Three, though add() ran four times: the repeated pid 43 with the same URL changed nothing.
    EXPECT_EQ(3u, hub_.target_count());
    // Nothing is connected before the page attaches.
    EXPECT_TRUE(wires_.empty());
}

// The title is what the page shows beside each context of the target in the
// Console's selector: the script's file name, or the command line without one.
TEST_F(HubTest, ATargetIsTitledAfterItsScript) {
    struct Case {
        const char* url;
        std::string title;
    };
    // The title is the last part of a file URL's path, with query and fragment cut off and percent
    // escapes decoded: in "my%20app%2Bv2.mjs", %20 becomes a space and %2B a plus. Escapes that
    // are not two hex digits stay as written. A path that ends in a slash, an empty url and a url
    // that is not a file's have no such name, and the command line is used.
    const std::vector<Case> cases = {
        {"file:///srv/app.js", "app.js"},
        {"file:///srv/my%20app%2Bv2.mjs", "my app+v2.mjs"},
        {"file:///srv/app.js?x=1#y", "app.js"},
        {"file:///srv/bad%zz%4", "bad%zz%4"},
        {"file:///srv/%C3%A9t%C3%A9.js", "\u00e9t\u00e9.js"},
        {"file:///srv/%FF.js", "\uFFFD.js"},  // a name that is not UTF-8 reaches the page as text
        {"file:///srv/", "node app.js"},
        {"", "node app.js"},
        {"node:internal/main", "node app.js"},
    };
    // Discovery comes first, so that every add() in the loop is announced at once and its message
    // can be read alone.
    page(DISCOVER);
    std::int64_t pid = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto first = to_page_.size();
        // A new pid and a new WebSocket URL per case: a repeat of both would be taken for the same
        // process and not be announced.
        add(pid, "ws://127.0.0.1:4001/" + std::to_string(pid), c.url);
        ++pid;
        const auto got = since(first);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(c.title, string_at(got[0], {"params", "targetInfo", "title"}));
    }
    // A worker after its own script; its url keeps node's title for it.
    attach(target_id_of(0));
    const auto first = to_page_.size();
    // Node reports workers over their parent's connection, which exists here because target 0 has
    // been attached. The second worker has no url, so node's own title is all there is to name it.
    from_node(0, R"({"method":"NodeWorker.attachedToWorker","params":{"sessionId":"1","workerInfo":{"workerId":"1","type":"worker","title":"[worker 1]","url":"file:///srv/w.js"},"waitingForDebugger":true}})");
    from_node(0, R"({"method":"NodeWorker.attachedToWorker","params":{"sessionId":"2","workerInfo":{"workerId":"2","type":"worker","title":"[worker 2]","url":""},"waitingForDebugger":true}})");
    const auto got = since(first);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("w.js", string_at(got[0], {"params", "targetInfo", "title"}));
    EXPECT_EQ("[worker 1] file:///srv/w.js", string_at(got[0], {"params", "targetInfo", "url"}));
    EXPECT_EQ("[worker 2]", string_at(got[1], {"params", "targetInfo", "title"}));
}

TEST_F(HubTest, WhatTheBrowserDoesNotServeIsNotFound) {
    struct Case {
        std::string message;
        std::string answer;
    };
    // Whole texts are compared, so the member order is fixed as well. Code -32601 is for a method
    // the hub does not serve, whatever its domain, and -32602 for one it serves but with
    // parameters that are missing or name no known target or session. Target.setRemoteLocations is
    // accepted with an empty result.
    const std::vector<Case> cases = {
        {R"({"id":7,"method":"Target.setAutoAttach","params":{"autoAttach":true}})",
         R"({"id":7,"error":{"code":-32601,"message":"'Target.setAutoAttach' wasn't found"}})"},
        {R"({"id":8,"method":"Page.enable"})", R"({"id":8,"error":{"code":-32601,"message":"'Page.enable' wasn't found"}})"},
        {R"({"id":9,"method":"Target.setRemoteLocations","params":{"locations":[{"host":"localhost","port":9229}]}})",
         R"({"id":9,"result":{}})"},
        {R"({"id":10,"method":"Target.attachToTarget","params":{"targetId":"nothing","flatten":false}})",
         R"({"id":10,"error":{"code":-32602,"message":"No target with given id found"}})"},
        {R"({"id":11,"method":"Target.sendMessageToTarget","params":{"sessionId":"gone","message":"{\"id\":1}"}})",
         R"({"id":11,"error":{"code":-32602,"message":"No session with given id"}})"},
        {R"({"id":12,"method":"Target.detachFromTarget","params":{"sessionId":"gone"}})",
         R"({"id":12,"error":{"code":-32602,"message":"No session with given id"}})"},
        {R"({"id":13,"method":"Target.attachToTarget","params":{}})",
         R"({"id":13,"error":{"code":-32602,"message":"Invalid parameters"}})"},
    };
    for (const auto& c : cases) {
        // Leaves the one answer of this case at index 0.
        to_page_.clear();
        hub_.from_frontend(c.message);
        ASSERT_EQ(1u, to_page_.size()) << c.message;
        EXPECT_EQ(c.answer, to_page_[0]) << c.message;
    }
    // Not a request: nothing to answer.
    to_page_.clear();
    // In turn: no text, cut-off JSON, JSON that is not an object, a method without an id and an id
    // without a method. An answer needs an id to refer to, and a bare id asks for nothing.
    for (auto text : {"", "{", "[1]", R"({"method":"Target.setDiscoverTargets"})", R"({"id":3})"}) hub_.from_frontend(text);
    EXPECT_TRUE(to_page_.empty());
}

TEST_F(HubTest, AttachingConnectsAndAsksForWorkersAndTheEnd) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const auto answers = page(R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":")" + target_id_of(0) +
                              R"(","flatten":false}})");
    // The event comes before the answer, and both carry the same session id. A page that waits for
    // either one learns the session.
    ASSERT_EQ(2u, answers.size());
    EXPECT_EQ("Target.attachedToTarget", string_at(answers[0], {"method"}));
    const std::string session = string_at(answers[0], {"params", "sessionId"});
    EXPECT_EQ("true", string_at(answers[0], {"params", "targetInfo", "attached"}));
    EXPECT_EQ("true", string_at(answers[0], {"params", "waitingForDebugger"}));
    EXPECT_EQ(session, string_at(answers[1], {"result", "sessionId"}));
    EXPECT_EQ("2", string_at(answers[1], {"id"}));

    ASSERT_EQ(1u, wires_.size());
    EXPECT_EQ("ws://127.0.0.1:4001/a", wires_[0]->ws_url);
    // Both requests go out as part of attaching, before the page has sent anything to the session.
    // With waitForDebuggerOnStart new workers wait to be told to run, which gives the page time to
    // attach to them.
    ASSERT_EQ(2u, wires_[0]->sent.size());
    EXPECT_EQ("NodeWorker.enable", string_at(parsed(wires_[0]->sent[0]), {"method"}));
    EXPECT_EQ("true", string_at(parsed(wires_[0]->sent[0]), {"params", "waitForDebuggerOnStart"}));
    EXPECT_EQ("NodeRuntime.notifyWhenWaitingForDisconnect", string_at(parsed(wires_[0]->sent[1]), {"method"}));

    // One session per target.
    const std::string target = target_id_of(0);
    // The target id had to be read before this, because target_id_of() searches the messages
    // cleared here.
    to_page_.clear();
    hub_.from_frontend(R"({"id":3,"method":"Target.attachToTarget","params":{"targetId":")" + target + R"("}})");
    EXPECT_EQ(std::vector<std::string>{R"({"id":3,"error":{"code":-32000,"message":"Target is already attached"}})"}, to_page_);
}

TEST_F(HubTest, IdsOfThePageAndOfTheHubNeverMeet) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const std::string session = attach(target_id_of(0));
    // The page numbers its requests from 1, as the hub's own requests were.
    to_target(session, R"({"id":1,"method":"Runtime.enable"})");
    // The page has now used ids 1 and 2, the same numbers under which the hub's two start-up
    // requests went out on this connection.
    to_target(session, R"({"id":2,"method":"Debugger.setBreakpointByUrl","params":{"lineNumber":0,"url":"file:///a.js"}})");

    // A set drops repeats, so with four requests sent it must hold four ids. Equal ids would make
    // it impossible to tell whose answer has come.
    std::set<std::string> ids;
    for (const auto& text : wires_[0]->sent) ids.insert(string_at(parsed(text), {"id"}));
    EXPECT_EQ(wires_[0]->sent.size(), ids.size()) << "ids repeat on the connection";
    const auto sent = sent_on(0);
    ASSERT_EQ(2u, sent.size());
    // Everything but the id is passed on as the page wrote it.
    EXPECT_EQ(R"({"id":)" + string_at(sent[1], {"id"}) + R"(,"method":"Debugger.setBreakpointByUrl","params":{"lineNumber":0,"url":"file:///a.js"}})",
              wires_[0]->sent.back());

    // node answers everything, the hub's own requests last and in another order.
    const auto first = to_page_.size();
    // Node answers the page's second request first, so the hub must find the page's id by the id
    // in the answer and not by order. The page gets its own 2 and 1 back, whatever ids went over
    // the wire.
    from_node(0, R"({"id":)" + string_at(sent[1], {"id"}) + R"(,"result":{"breakpointId":"1:0:0:file:///a.js","locations":[]}})");
    from_node(0, R"({"id":)" + string_at(sent[0], {"id"}) + R"(,"result":{}})");
    // An answer to one of the hub's own requests. It carries the id 2, which is also an id of the
    // page's, yet must not reach the page.
    from_node(0, R"({"id":2,"result":{"hub":"own"}})");
    from_node(0, R"({"id":1,"result":{"hub":"own"}})");
    from_node(0, R"({"id":1,"result":{"again":true}})");  // an answer nobody waits for
    const auto inner = inner_messages(since(first), session);
    ASSERT_EQ(2u, inner.size());
    EXPECT_EQ(R"({"id":2,"result":{"breakpointId":"1:0:0:file:///a.js","locations":[]}})", json::write(inner[0]));
    EXPECT_EQ(R"({"id":1,"result":{}})", json::write(inner[1]));
    // Counts everything sent to the page, not just this session's messages: the three answers that
    // are not the page's caused no message of another kind either.
    EXPECT_EQ(2u, to_page_.size() - first);

    // Events pass as they are, with numbers as node wrote them.
    const std::string target = target_id_of(0);
    to_page_.clear();
    // The timestamp has twenty digits, more than a double can hold. Reading it as a number and
    // writing it again would change it, so the event must be passed on as text.
    from_node(0, R"({"method":"Runtime.consoleAPICalled","params":{"timestamp":1797429147632.0970001,"type":"log"}})");
    ASSERT_EQ(1u, to_page_.size());
    EXPECT_EQ(R"({"method":"Target.receivedMessageFromTarget","params":{"sessionId":")" + session +
                  R"(","message":"{\"method\":\"Runtime.consoleAPICalled\",\"params\":{\"timestamp\":1797429147632.0970001,\"type\":\"log\"}}","targetId":")" +
                  target + R"("}})",
              to_page_[0]);
}

TEST_F(HubTest, AttachAndDetachInAnyOrder) {
    // Each step: "a"/"d" attach or detach target 0 or 1; what must hold after it.
    struct Case {
        std::string steps;             // e.g. "a0 a1 d0 d1"
        std::vector<bool> connected;   // per target, after the steps
        std::size_t connections;       // made in all
    };
    // Each "a" opens a connection of its own and a detach closes it, so `connections` is the
    // number of attaches: "a0 d0 a0 d0 a0" makes three, of which the last is still open. The
    // orders cover closing first or last opened first, and coming back to a target.
    const std::vector<Case> cases = {
        {"a0 a1 d0 d1", {false, false}, 2},
        {"a0 a1 d1 d0", {false, false}, 2},
        {"a1 a0 d0", {false, true}, 2},
        {"a0 d0 a0", {true, false}, 2},
        {"a0 d0 a0 d0 a0", {true, false}, 3},
        {"a1 d1 a0 a1", {true, true}, 3},
    };
    for (const auto& c : cases) {
        wires_.clear();
        to_page_.clear();
        // A hub of its own for each case, so that no targets or sessions carry over. It fills the
        // fixture's wires_ and to_page_, which lets target_id_of() work on it; hub_ stays idle.
        Hub hub([this](const std::string& ws_url, ConnectionEvents events) -> std::unique_ptr<TargetConnection> {
                    auto wire = std::make_shared<Wire>();
                    wire->ws_url = ws_url;
                    wire->events = std::move(events);
                    wires_.push_back(wire);
                    return std::make_unique<FakeConnection>(wire, nullptr);
                },
                [this](std::string message) { to_page_.push_back(std::move(message)); });
        hub.add_process({1, 0, "ws://127.0.0.1:1/zero", "zero", ""});
        hub.add_process({2, 0, "ws://127.0.0.1:2/one", "one", ""});
        hub.from_frontend(DISCOVER);
        // Read once here, since to_page_ is cleared before each step.
        const std::vector<std::string> targets = {target_id_of(0), target_id_of(1)};
        std::map<int, std::string> sessions;
        // Holds the sessions of the whole case, detached ones included, to show that an id is not
        // given out a second time after its session has ended.
        std::set<std::string> all_sessions;
        std::istringstream steps(c.steps);
        for (std::string step; steps >> step;) {
            // The second character is the target's digit: "a1" gives 1.
            const int which = step[1] - '0';
            to_page_.clear();
            if (step[0] == 'a') {
                hub.from_frontend(R"({"id":5,"method":"Target.attachToTarget","params":{"targetId":")" + targets[which] + R"("}})");
                // Attaching sends the event and then the answer, so the session id is read from
                // the second message.
                ASSERT_EQ(2u, to_page_.size()) << c.steps;
                sessions[which] = string_at(parsed(to_page_[1]), {"result", "sessionId"});
                EXPECT_TRUE(all_sessions.insert(sessions[which]).second) << "a session id came twice: " << c.steps;
            } else {
                hub.from_frontend(R"({"id":6,"method":"Target.detachFromTarget","params":{"sessionId":")" + sessions[which] + R"("}})");
                // For a detach the order is the other way round: first the answer, then
                // Target.detachedFromTarget.
                ASSERT_EQ(2u, to_page_.size()) << c.steps;
                EXPECT_EQ(R"({"id":6,"result":{}})", to_page_[0]);
                EXPECT_EQ("Target.detachedFromTarget", string_at(parsed(to_page_[1]), {"method"}));
                EXPECT_EQ(targets[which], string_at(parsed(to_page_[1]), {"params", "targetId"}));
                sessions.erase(which);
            }
        }
        EXPECT_EQ(c.connections, wires_.size()) << c.steps;
        for (int which = 0; which < 2; ++which) {
            bool open = false;
            // A target may have several wires after it was attached more than once. It counts as
            // connected if one of those with its URL has not been destroyed.
            for (const auto& wire : wires_) open = open || (!wire->destroyed && wire->ws_url == (which == 0 ? "ws://127.0.0.1:1/zero" : "ws://127.0.0.1:2/one"));
            EXPECT_EQ(c.connected[static_cast<std::size_t>(which)], open) << c.steps << " target " << which;
        }
        // Detaching ends the session and the connection but not the target, which can be attached
        // again.
        EXPECT_EQ(2u, hub.target_count()) << c.steps;
    }
}

TEST_F(HubTest, MessagesForAGoneSessionAreDropped) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const std::string session = attach(target_id_of(0));
    to_target(session, R"({"id":1,"method":"Debugger.enable"})");
    // The id that the hub gave the page's request on the wire. Node has not answered it when the
    // page detaches.
    const auto pending = string_at(sent_on(0).at(0), {"id"});
    page(R"({"id":3,"method":"Target.detachFromTarget","params":{"sessionId":")" + session + R"("}})");
    EXPECT_TRUE(wires_[0]->destroyed);

    // The page speaks to the session it has left: refused, nothing goes up.
    const auto answers = to_target(session, R"({"id":2,"method":"Runtime.evaluate"})");
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("-32602", string_at(answers[0], {"error", "code"}));

    // A new session on a new connection: the answer meant for the old one never reaches it.
    const std::string again = attach(target_id_of(0));
    EXPECT_NE(session, again);
    ASSERT_EQ(2u, wires_.size());
    const auto first = to_page_.size();
    // The old id turns up on the new connection. No request of the new session waits for it, so it
    // must be dropped and not be taken for an answer to the new page session.
    from_node(1, R"({"id":)" + pending + R"(,"result":{"debuggerId":"old"}})");
    // Shows that the new session is alive: without this event, silence after the stray answer
    // would prove little.
    from_node(1, R"({"method":"Debugger.scriptParsed","params":{"scriptId":"1"}})");
    const auto got = since(first);
    EXPECT_TRUE(inner_messages(got, session).empty());
    ASSERT_EQ(1u, inner_messages(got, again).size());
    EXPECT_EQ("Debugger.scriptParsed", string_at(inner_messages(got, again)[0], {"method"}));
}

constexpr std::string_view WORKER_ATTACHED =
    R"({"method":"NodeWorker.attachedToWorker","params":{"sessionId":"1","workerInfo":{"workerId":"1","type":"worker","title":"[worker 1]","url":"file:///srv/w.js"},"waitingForDebugger":true}})";

TEST_F(HubTest, AWorkerIsATargetOfItsOwnUntilItEnds) {
    // The process and its worker run the same script, so the url alone could not tell the two
    // targets apart.
    add(41, "ws://127.0.0.1:4001/a", "file:///srv/w.js");
    page(DISCOVER);
    const std::string parent_session = attach(target_id_of(0));
    auto first = to_page_.size();
    from_node(0, WORKER_ATTACHED);
    auto got = since(first);
    // The worker is announced without the page asking, as it has already discovered.
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("Target.targetCreated", string_at(got[0], {"method"}));
    EXPECT_EQ("node", string_at(got[0], {"params", "targetInfo", "type"}));
    EXPECT_EQ("[worker 1] file:///srv/w.js", string_at(got[0], {"params", "targetInfo", "url"}));
    EXPECT_EQ(2u, hub_.target_count());

    const std::string worker_target = target_id_of(1);
    const std::string session = attach(worker_target);
    // The page's request goes through the parent, its id the hub's inside the worker's session too.
    to_target(session, R"({"id":1,"method":"Runtime.runIfWaitingForDebugger"})");
    // A worker has no connection of its own. Its request is found on the parent's connection,
    // wrapped in NodeWorker.sendMessageToWorker.
    const auto wrapped = sent_on(0);
    ASSERT_FALSE(wrapped.empty());
    const auto& last = wrapped.back();
    EXPECT_EQ("NodeWorker.sendMessageToWorker", string_at(last, {"method"}));
    // This is node's session id for the worker, from NodeWorker.attachedToWorker, and not the
    // session id that the hub gave the page.
    EXPECT_EQ("1", string_at(last, {"params", "sessionId"}));
    const auto inner = parsed(string_at(last, {"params", "message"}));
    EXPECT_EQ("Runtime.runIfWaitingForDebugger", string_at(inner, {"method"}));

    first = to_page_.size();
    // The answer is wrapped in an event of the parent. The hub unwraps it, turns the inner id back
    // into the page's 1 and sends it to the worker's session.
    from_node(0, R"({"method":"NodeWorker.receivedMessageFromWorker","params":{"sessionId":"1","message":)" +
                     json::quoted(R"({"id":)" + string_at(inner, {"id"}) + R"(,"result":{}})") + R"(,"workerId":"1"}})");
    from_node(0, R"({"method":"NodeWorker.receivedMessageFromWorker","params":{"sessionId":"1","message":"{\"method\":\"Runtime.consoleAPICalled\",\"params\":{}}","workerId":"1"}})");
    got = since(first);
    const auto worker_inner = inner_messages(got, session);
    ASSERT_EQ(2u, worker_inner.size());
    EXPECT_EQ(R"({"id":1,"result":{}})", json::write(worker_inner[0]));
    EXPECT_EQ("Runtime.consoleAPICalled", string_at(worker_inner[1], {"method"}));
    EXPECT_TRUE(inner_messages(got, parent_session).empty()) << "NodeWorker events are the hub's";

    first = to_page_.size();
    from_node(0, R"({"method":"NodeWorker.detachedFromWorker","params":{"sessionId":"1"}})");
    got = since(first);
    // The session ends before its target does, so the page is not left with a session on a target
    // it was told is gone.
    EXPECT_EQ((std::vector<std::string>{"Target.detachedFromTarget", "Target.targetDestroyed"}), methods(got));
    EXPECT_EQ(worker_target, string_at(got[1], {"params", "targetId"}));
    EXPECT_EQ(1u, hub_.target_count());
    // Late messages of the ended worker go nowhere.
    first = to_page_.size();
    from_node(0, R"({"method":"NodeWorker.receivedMessageFromWorker","params":{"sessionId":"1","message":"{\"method\":\"Runtime.consoleAPICalled\",\"params\":{}}"}})");
    EXPECT_EQ(first, to_page_.size());
    // The end of a worker must leave the parent's connection open, as the process goes on.
    EXPECT_FALSE(wires_[0]->destroyed);
}

// The launcher's preload is every process's and every worker's first script:
// only the script of exactly its URL is kept from the page, in any session.
TEST_F(HubTest, AHiddenScriptIsNeverShownToThePage) {
    // Set before a process is attached, so that it holds from the first script event on.
    hub_.hide_script("hidden.js");
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const std::string session = attach(target_id_of(0));
    from_node(0, WORKER_ATTACHED);
    const std::string worker_session = attach(target_id_of(1));
    struct Case {
        const char* params;
        bool shown;
    };
    // The event's own "url" must be equal to the hidden one. A longer URL that ends or begins with
    // it is shown, and so is a script that names it just in sourceMapURL or in its stack trace.
    // The last case has spaces in the JSON, which must make no difference to the match.
    const std::vector<Case> cases = {
        {R"({"scriptId":"1","url":"hidden.js"})", false},
        {R"({"scriptId":"2","url":"file:///app/hidden.js"})", true},
        {R"({"scriptId":"3","url":"hidden.js.map"})", true},
        {R"({"scriptId":"4","url":"file:///app/main.js","sourceMapURL":"hidden.js"})", true},
        {R"({"scriptId":"5","url":"","stackTrace":{"callFrames":[{"url":"hidden.js"}]}})", true},
        {R"({ "scriptId" : "6" , "url" : "hidden.js" })", false},
    };
    for (const auto& method : {"Debugger.scriptParsed", "Debugger.scriptFailedToParse"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(method) + " " + c.params);
            const std::string message = std::string(R"({"method":")") + method + R"(","params":)" + c.params + "}";
            auto first = to_page_.size();
            // The same event is delivered twice, first from the process and then, wrapped, from
            // its worker, because both kinds of session have to filter it.
            from_node(0, message);
            EXPECT_EQ(c.shown ? 1u : 0u, inner_messages(since(first), session).size());
            first = to_page_.size();
            from_worker(message);
            EXPECT_EQ(c.shown ? 1u : 0u, inner_messages(since(first), worker_session).size());
        }
    }
    // Any other message that names it passes as it is.
    const auto first = to_page_.size();
    from_node(0, R"({"method":"Debugger.paused","params":{"callFrames":[{"url":"hidden.js"}],"reason":"other"}})");
    EXPECT_EQ(1u, inner_messages(since(first), session).size());
}

TEST_F(HubTest, AWaitingWorkerRunsOnPastItsFirstLineButStopsWhereThePageAsks) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    attach(target_id_of(0));
    from_node(0, WORKER_ATTACHED);
    const std::string session = attach(target_id_of(1));
    // Plays a pause of the worker for a given reason; "Break on start" is the one that the hub
    // watches for.
    const auto worker_paused = [&](std::string_view reason) {
        from_worker(R"({"method":"Debugger.paused","params":{"callFrames":[],"reason":")" + std::string(reason) + R"("}})");
    };
    const auto worker_resumed = [&] { from_worker(R"({"method":"Debugger.resumed","params":{}})"); };

    auto first = to_page_.size();
    // The first pause with this reason comes from waiting at the start and not from anything the
    // page asked for. The hub keeps it back and sends the worker a Debugger.resume itself.
    worker_paused("Break on start");
    EXPECT_TRUE(inner_messages(since(first), session).empty()) << "the start pause is the hub's";
    const auto resume = parsed(string_at(sent_on(0).back(), {"params", "message"}));
    EXPECT_EQ("Debugger.resume", string_at(resume, {"method"}));
    // So is the resumed that follows it: the page never saw the worker stop.
    first = to_page_.size();
    // Passing this on would tell the page of a resume without a pause.
    worker_resumed();
    EXPECT_TRUE(inner_messages(since(first), session).empty()) << "the start pause's resumed is the hub's";

    // Later pauses, even with that reason, are the page's, and so are their resumes.
    first = to_page_.size();
    // The hub's special treatment is used up after one pause and one resumed. From here on the
    // reason does not matter, and all four events reach the page in order.
    worker_paused("Break on start");
    worker_resumed();
    worker_paused("other");
    worker_resumed();
    EXPECT_EQ((std::vector<std::string>{"Debugger.paused", "Debugger.resumed", "Debugger.paused", "Debugger.resumed"}),
              methods(inner_messages(since(first), session)));
}

// A start pause the hub let go on whose resumed never comes (the resume did not
// take) leaves the page's own pause and resume to the page.
TEST_F(HubTest, AStartPauseWithoutItsResumedLeavesThePagesResumedAlone) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    attach(target_id_of(0));
    from_node(0, WORKER_ATTACHED);
    const std::string session = attach(target_id_of(1));
    from_worker(R"({"method":"Debugger.paused","params":{"callFrames":[],"reason":"Break on start"}})");
    // Taken after the start pause, which the hub has kept back and answered with a resume.
    const auto first = to_page_.size();
    // Another pause arrives where the resumed was expected, so the hub must stop waiting for it.
    // If it still did, it would swallow the resumed below, and the page would go on showing the
    // worker as paused.
    from_worker(R"({"method":"Debugger.paused","params":{"callFrames":[],"reason":"other"}})");
    from_worker(R"({"method":"Debugger.resumed","params":{}})");
    EXPECT_EQ((std::vector<std::string>{"Debugger.paused", "Debugger.resumed"}),
              methods(inner_messages(since(first), session)));
}

TEST_F(HubTest, AProcessThatEndsTakesItsWorkersAlong) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    attach(target_id_of(0));
    from_node(0, WORKER_ATTACHED);
    attach(target_id_of(1));
    const auto first = to_page_.size();
    // The workers were reached over this connection, so they end with it. The hub destroys the
    // connection while its closed event is still being handled.
    wires_[0]->events.closed("connection reset");
    const auto got = since(first);
    // The worker goes first, then its parent, each with its session ended before the target:
    // indexes 0 and 1 are the worker's, 2 and 3 the process's.
    EXPECT_EQ((std::vector<std::string>{"Target.detachedFromTarget", "Target.targetDestroyed", "Target.detachedFromTarget",
                                        "Target.targetDestroyed"}),
              methods(got));
    EXPECT_EQ(target_id_of(1), string_at(got[1], {"params", "targetId"}));
    EXPECT_EQ(target_id_of(0), string_at(got[3], {"params", "targetId"}));
    EXPECT_EQ(0u, hub_.target_count());
    EXPECT_TRUE(wires_[0]->destroyed);
}

TEST_F(HubTest, AConnectionThatFailsBeforeOpeningEndsItsTarget) {
    // Must be set before the page attaches, as the connect callback looks the URL up when the hub
    // calls it.
    refuse_.insert("ws://127.0.0.1:4001/gone");
    add(41, "ws://127.0.0.1:4001/gone");
    page(DISCOVER);
    const auto got = page(R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":")" + target_id_of(0) + R"("}})");
    // The hub learns of the failure before its connect call has returned, but the page still gets
    // a complete story: attached, the answer ("<missing>"), then detached and destroyed. It is not
    // told of the end of a session it has not heard of yet.
    EXPECT_EQ((std::vector<std::string>{"Target.attachedToTarget", "<missing>", "Target.detachedFromTarget",
                                        "Target.targetDestroyed"}),
              methods(got));
    EXPECT_EQ(0u, hub_.target_count());
    EXPECT_TRUE(wires_[0]->destroyed);
}

TEST_F(HubTest, AFinishedProcessIsLetGo) {
    struct Case {
        std::string name;
        std::vector<std::string> from_node;
        bool let_go;
    };
    // There are two signs that a process has finished: node says that it waits for the disconnect,
    // or its default context is destroyed. The default one is known by isDefault in
    // executionContextCreated, and the later event is matched by id: destroying 1 lets go,
    // destroying 2 does not, since 2 was created with isDefault false.
    const std::vector<Case> cases = {
        {"node says it waits", {R"({"method":"NodeRuntime.waitingForDisconnect","params":{}})"}, true},
        {"its main context ends",
         {R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":1,"name":"main","auxData":{"isDefault":true}}}})",
          R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":1}})"},
         true},
        {"another context ends",
         {R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":1,"auxData":{"isDefault":true}}}})",
          R"({"method":"Runtime.executionContextCreated","params":{"context":{"id":2,"auxData":{"isDefault":false}}}})",
          R"({"method":"Runtime.executionContextDestroyed","params":{"executionContextId":2}})"},
         false},
    };
    for (const auto& c : cases) {
        wires_.clear();
        to_page_.clear();
        Hub hub([this](const std::string& ws_url, ConnectionEvents events) -> std::unique_ptr<TargetConnection> {
                    auto wire = std::make_shared<Wire>();
                    wire->ws_url = ws_url;
                    wire->events = std::move(events);
                    wires_.push_back(wire);
                    return std::make_unique<FakeConnection>(wire, nullptr);
                },
                [this](std::string message) { to_page_.push_back(std::move(message)); });
        hub.add_process({41, 1, "ws://127.0.0.1:4001/a", "node app.js", ""});
        hub.from_frontend(DISCOVER);
        hub.from_frontend(R"({"id":2,"method":"Target.attachToTarget","params":{"targetId":")" + target_id_of(0) + R"("}})");
        const auto first = to_page_.size();
        // Delivered in order, as the destroyed event means something just after the created event
        // that introduced its id.
        for (const auto& text : c.from_node) wires_[0]->events.received(text);
        const auto got = since(first);
        EXPECT_EQ(c.let_go, wires_[0]->destroyed) << c.name;
        // A finished process is removed as a target too, unlike one the page has merely detached
        // from.
        EXPECT_EQ(c.let_go ? 0u : 1u, hub.target_count()) << c.name;
        const auto names = methods(got);
        EXPECT_EQ(c.let_go, std::count(names.begin(), names.end(), "Target.targetDestroyed") == 1) << c.name;
        // The hub's own domain never reaches the page.
        for (const auto& message : got) EXPECT_EQ(std::string::npos, json::write(message).find("NodeRuntime")) << c.name;
    }
}

TEST_F(HubTest, AReloadedPageFindsTheProcessesAgainOnNewConnections) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const std::string session = attach(target_id_of(0));
    from_node(0, WORKER_ATTACHED);
    // The process and its worker. The worker counts although the page has no session on it.
    EXPECT_EQ(2u, hub_.target_count());

    to_page_.clear();
    hub_.frontend_reset();
    // The sessions end without detached or destroyed events, which the new page could not relate
    // to anything.
    EXPECT_TRUE(to_page_.empty()) << "the new page hears nothing before it asks";
    EXPECT_TRUE(wires_[0]->destroyed);
    // The worker was known through the connection, which is now closed, so just the process is
    // left. It will be reported again after the next attach.
    EXPECT_EQ(1u, hub_.target_count());
    add(44, "ws://127.0.0.1:4004/d");
    // A reset also ends discovery, so a new process is kept quiet until the page asks again.
    EXPECT_TRUE(to_page_.empty());

    const auto got = page(DISCOVER);
    // The answer, then the process from before the reload and the one added since.
    EXPECT_EQ((std::vector<std::string>{"<missing>", "Target.targetCreated", "Target.targetCreated"}), methods(got));
    EXPECT_EQ("false", string_at(got[1], {"params", "targetInfo", "attached"}));
    // The id is taken from the new announcement, as a page that starts afresh would do.
    const std::string again = attach(string_at(got[1], {"params", "targetInfo", "targetId"}));
    EXPECT_NE(session, again);
    EXPECT_EQ(2u, wires_.size());
    EXPECT_FALSE(wires_[1]->destroyed);
}

TEST_F(HubTest, APageThatDiscoversAgainIsANewPage) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const std::string session = attach(target_id_of(0));

    // No reset from outside: the page's second discovery is the new page.
    const auto got = page(DISCOVER);
    // No detached event for the old session: the answer and a fresh announcement are all the page
    // hears, as after frontend_reset().
    EXPECT_EQ((std::vector<std::string>{"<missing>", "Target.targetCreated"}), methods(got));
    EXPECT_EQ("false", string_at(got[1], {"params", "targetInfo", "attached"}));
    EXPECT_TRUE(wires_[0]->destroyed);
    EXPECT_NE(session, attach(string_at(got[1], {"params", "targetInfo", "targetId"})));
}

TEST_F(HubTest, CallsThatComeBackInsideTheHubWaitTheirTurn) {
    // A page that attaches the moment it hears of a target, as the entry does,
    // and a process whose connection answers every request at once.
    page_reacts_ = [this](const json::Value& message) {
        // Called from within the hub's discovery, so this attach request arrives before the hub is
        // done with the first request.
        if (string_at(message, {"method"}) == "Target.targetCreated") {
            hub_.from_frontend(R"({"id":50,"method":"Target.attachToTarget","params":{"targetId":")" +
                               string_at(message, {"params", "targetInfo", "targetId"}) + R"("}})");
        }
    };
    // Answers inside send(), before the hub has returned from sending. That includes the hub's
    // start-up requests, whose answers must not show up at the page.
    on_send_ = [](FakeConnection& connection, const std::string& text) {
        const auto request = parsed(text);
        connection.wire().events.received(R"({"id":)" + string_at(request, {"id"}) + R"(,"result":{"echo":")" +
                                          string_at(request, {"method"}) + R"("}})");
    };
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    // The answer to discovery, the announcement, then the event and the answer of the nested
    // attach. The calls that came back inside the hub are dealt with after the work that caused
    // them, not in the middle of it.
    EXPECT_EQ((std::vector<std::string>{"<missing>", "Target.targetCreated", "Target.attachedToTarget", "<missing>"}),
              methods(since(0)));
    const std::string session = string_at(parsed(to_page_[3]), {"result", "sessionId"});
    const auto got = to_target(session, R"({"id":1,"method":"Runtime.enable"})");
    // Node has answered before send() returned, yet the page first gets the answer to its own 901
    // and then the message from the target.
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(R"({"id":901,"result":{}})", json::write(got[0]));
    EXPECT_EQ(R"({"id":1,"result":{"echo":"Runtime.enable"}})", json::write(inner_messages(got, session).at(0)));
}

TEST_F(HubTest, APidSeenAgainWithAnotherInspectorIsANewProcess) {
    add(41, "ws://127.0.0.1:4001/a");
    page(DISCOVER);
    const std::string old_target = target_id_of(0);
    const auto first = to_page_.size();
    // The pid is the same but the WebSocket URL differs, so the old process must have ended and
    // its pid been used again.
    add(41, "ws://127.0.0.1:4009/z");
    const auto got = since(first);
    // The old target goes before the new one is announced. There is no detached event, because the
    // page had not attached to it.
    EXPECT_EQ((std::vector<std::string>{"Target.targetDestroyed", "Target.targetCreated"}), methods(got));
    EXPECT_EQ(old_target, string_at(got[0], {"params", "targetId"}));
    EXPECT_NE(old_target, string_at(got[1], {"params", "targetInfo", "targetId"}));
    EXPECT_EQ(1u, hub_.target_count());
}

}  // namespace
}  // namespace vorpel::hub
