#include "window/event_dispatch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "window/window_event.hpp"

namespace vorpel::window {
namespace {

using Kind = ControlFlow::Kind;

// What the callback saw: each event with the control flow it was handed.
std::vector<std::pair<WindowEventKind, ControlFlow>> seen;

void recording_callback(const WindowEvent& event, ControlFlow& control_flow) {
    seen.emplace_back(event.kind, control_flow);
    handle_window_event(event, control_flow);
}

class EventDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { seen.clear(); }
    EventDispatcher dispatcher;
};

TEST_F(EventDispatcherTest, EventsBeforeTheLoopRunsAreHeldAndHandedOverInOrder) {
    dispatcher.deliver({WindowEventKind::resized});
    dispatcher.deliver({WindowEventKind::other});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(dispatcher.control_flow().kind, Kind::poll);

    dispatcher.start(&recording_callback);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, WindowEventKind::loop_started);
    EXPECT_EQ(seen[0].second.kind, Kind::poll);  // the state before the first event
    EXPECT_EQ(seen[1].first, WindowEventKind::resized);
    EXPECT_EQ(seen[2].first, WindowEventKind::other);
    EXPECT_EQ(dispatcher.control_flow().kind, Kind::wait);
}

TEST_F(EventDispatcherTest, ACloseRequestHeldDuringStartUpEndsTheRunAtOnce) {
    dispatcher.deliver({WindowEventKind::close_requested});
    dispatcher.start(&recording_callback);
    EXPECT_TRUE(dispatcher.exiting());
    EXPECT_EQ(dispatcher.control_flow().exit_code, 0);
}

// Ends with 0 on a close request, tries to undo or change that on any later event.
void overwriting_callback(const WindowEvent& event, ControlFlow& control_flow) {
    seen.emplace_back(event.kind, control_flow);
    if (event.kind == WindowEventKind::close_requested) {
        control_flow = {Kind::exit_with_code, 0};
    } else if (event.kind == WindowEventKind::other) {
        control_flow = {Kind::exit_with_code, 3};
    } else {
        control_flow.kind = Kind::wait;
    }
}

TEST_F(EventDispatcherTest, TheExitCodeStaysOnceSet) {
    dispatcher.start(&overwriting_callback);
    dispatcher.deliver({WindowEventKind::close_requested});
    ASSERT_TRUE(dispatcher.exiting());

    // Later events get a scratch value: what the callback writes there has no effect.
    for (WindowEventKind later : {WindowEventKind::resized, WindowEventKind::other, WindowEventKind::loop_ended}) {
        dispatcher.deliver({later});
        EXPECT_TRUE(dispatcher.exiting());
        EXPECT_EQ(dispatcher.control_flow().exit_code, 0);
    }
    // The callback still saw every event, each with the kept exit code.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back().first, WindowEventKind::loop_ended);
    EXPECT_EQ(seen.back().second.kind, Kind::exit_with_code);
    EXPECT_EQ(seen.back().second.exit_code, 0);
}

}  // namespace
}  // namespace vorpel::window
