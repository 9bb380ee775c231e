/*
 * Checks how handle_window_event rewrites the ControlFlow passed to it: a close request turns it
 * into an exit with code 0, and the other events tried turn it into a wait. The flow is both input
 * and output, so the tests vary its earlier state and also carry one flow through a series of
 * events.
 */
#include "window/window_event.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vorpel::window {
namespace {

using Kind = ControlFlow::Kind;

TEST(HandleWindowEvent, CloseRequestExitsWithZeroWhateverTheStateBefore) {
    // The exit code 7 shows that an earlier exit is overwritten: a handler that set only the kind
    // would leave 7 behind.
    const std::vector<ControlFlow> before = {{Kind::poll, 0}, {Kind::wait, 0}, {Kind::exit_with_code, 7}};
    // Taken by value, since the handler changes the flow and the table is const.
    for (ControlFlow flow : before) {
        SCOPED_TRACE(static_cast<int>(flow.kind));
        handle_window_event({WindowEventKind::close_requested}, flow);
        EXPECT_EQ(flow.kind, Kind::exit_with_code);
        EXPECT_EQ(flow.exit_code, 0);
    }
}

TEST(HandleWindowEvent, EveryOtherEventAsksToWait) {
    const std::vector<WindowEventKind> events = {WindowEventKind::loop_started, WindowEventKind::resized,
                                                 WindowEventKind::other, WindowEventKind::loop_ended};
    for (WindowEventKind event : events) {
        SCOPED_TRACE(static_cast<int>(event));
        ControlFlow flow;  // poll, the loop's state before the first event
        handle_window_event({event}, flow);
        EXPECT_EQ(flow.kind, Kind::wait);
        // Once the loop has been woken up it keeps sleeping between events.
        handle_window_event({event}, flow);
        EXPECT_EQ(flow.kind, Kind::wait);
    }
}

TEST(HandleWindowEvent, ASequenceEndsOnlyAtTheCloseRequest) {
    ControlFlow flow;
    for (WindowEventKind event : {WindowEventKind::loop_started, WindowEventKind::resized, WindowEventKind::other}) {
        handle_window_event({event}, flow);
        // Checked after each event, so that an early exit cannot be hidden by the close request
        // that follows.
        ASSERT_EQ(flow.kind, Kind::wait);
    }
    handle_window_event({WindowEventKind::close_requested}, flow);
    EXPECT_EQ(flow.kind, Kind::exit_with_code);
    EXPECT_EQ(flow.exit_code, 0);
}

}  // namespace
}  // namespace vorpel::window
