#include "app/panes/row_state.hpp"

#include "panes_imgui_harness.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using testing::ImGuiHarness;

TEST(PanesRowState, ZipHereRemembersTheLastChoice) {
    ImGuiHarness h;
    ImGuiContext* ctx = h.context();
    EXPECT_EQ(zip_here_get(ctx), 2);  // not set
    zip_here_set(ctx, "/home/u/photos/", "/home/u/photos");
    EXPECT_EQ(zip_here_get(ctx), 1);
    zip_here_set(ctx, "/home/u/other", "/home/u/photos");
    EXPECT_EQ(zip_here_get(ctx), 0);
}

TEST(PanesRowState, OpenFeedbackMovesAndExpires) {
    ImGuiHarness h;
    ImGuiContext* ctx = h.context();
    open_feedback_set(ctx, {"/a/one.txt", 10.0});
    open_feedback_set(ctx, {"/a/two.txt", 10.5});  // a second open takes over
    ASSERT_TRUE(open_feedback_get(ctx));
    EXPECT_EQ(open_feedback_get(ctx)->path, "/a/two.txt");
    EXPECT_TRUE(pane_memory_frame_start(ctx, false, 11.6));   // still animating: repaint
    EXPECT_FALSE(pane_memory_frame_start(ctx, false, 11.75));  // past 1.2 s: gone
    EXPECT_FALSE(open_feedback_get(ctx));
}

TEST(PanesRowState, GripHotIsKeptPerPane) {
    ImGuiHarness h;
    ImGuiContext* ctx = h.context();
    column_grip_hot_set(ctx, 3u, 1);
    column_grip_hot_set(ctx, 5u, 2);
    EXPECT_EQ(column_grip_hot(ctx, 1), 3u);
    column_grip_hot_set(ctx, std::nullopt, 1);
    EXPECT_FALSE(column_grip_hot(ctx, 1));
    EXPECT_EQ(column_grip_hot(ctx, 2), 5u);
}

}  // namespace
}  // namespace varnwick
