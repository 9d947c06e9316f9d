/*
 * Checks small pieces of pane state that outlive a frame: the last zip choice, the feedback for an
 * opened file and the highlighted column grip. They are reached through free functions with no
 * store argument, so each test creates a harness before its first call.
 */
#include "app/panes/row_state.hpp"

#include "panes_imgui_harness.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using testing::ImGuiHarness;

TEST(PanesRowState, ZipHereRemembersTheLastChoice) {
    ImGuiHarness h;
    EXPECT_EQ(zip_here_get(), 2);  // not set
    // The paths differ only by the trailing slash and count as equal, giving 1.
    zip_here_set("/home/u/photos/", "/home/u/photos");
    EXPECT_EQ(zip_here_get(), 1);
    zip_here_set("/home/u/other", "/home/u/photos");
    EXPECT_EQ(zip_here_get(), 0);
}

TEST(PanesRowState, OpenFeedbackMovesAndExpires) {
    ImGuiHarness h;
    open_feedback_set({"/a/one.txt", 10.0});
    open_feedback_set({"/a/two.txt", 10.5});  // a second open takes over
    ASSERT_TRUE(open_feedback_get());
    EXPECT_EQ(open_feedback_get()->path, "/a/two.txt");
    // 1.1 s after the second open. Counted from the first open it would be 1.6 s and already over,
    // so the start time was replaced too.
    EXPECT_TRUE(pane_memory_frame_start(false, 11.6));    // still animating: repaint
    EXPECT_FALSE(pane_memory_frame_start(false, 11.75));  // past 1.2 s: gone
    EXPECT_FALSE(open_feedback_get());
}

TEST(PanesRowState, GripHotIsKeptPerPane) {
    ImGuiHarness h;
    column_grip_hot_set(3u, 1);
    column_grip_hot_set(5u, 2);
    EXPECT_EQ(column_grip_hot(1), 3u);
    column_grip_hot_set(std::nullopt, 1);
    EXPECT_FALSE(column_grip_hot(1));
    EXPECT_EQ(column_grip_hot(2), 5u);
}

}  // namespace
}  // namespace varnwick
