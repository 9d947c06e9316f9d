#include "panes_imgui_harness.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using testing::ImGuiHarness;

// Two areas that overlap: a background drawn first that lets later areas take
// the pointer, and a row on top of part of it.
struct Scene {
    AreaResponse bg;
    AreaResponse row;
    int bg_clicks = 0;
    int row_clicks = 0;
    int row_doubles = 0;
    int bg_drags = 0;
    std::uint64_t row_key = 42;
    void draw() {
        bg = interact(ImGui::GetID("bg"), ImRect(0, 0, 400, 400), Sense::ClickAndDrag, true);
        row = interact(ImGui::GetID("row"), ImRect(0, 0, 400, 28), Sense::ClickAndDrag);
        if (bg.primary_clicked()) ++bg_clicks;
        if (bg.drag_started) ++bg_drags;
        if (row.primary_clicked()) ++row_clicks;
        if (row_click_released(row, row_key)) ++row_doubles;
    }
};

TEST(PanesInteract, LaterAreaTakesThePointer) {
    ImGuiHarness h;
    Scene s;
    auto draw = [&] { s.draw(); };
    h.click(50, 10, draw);
    EXPECT_EQ(s.row_clicks, 1);
    EXPECT_EQ(s.bg_clicks, 0);
    h.click(50, 200, draw);
    EXPECT_EQ(s.bg_clicks, 1);
    h.drag(50, 200, 50, 300, draw);
    EXPECT_EQ(s.bg_drags, 1);
    EXPECT_EQ(s.bg_clicks, 1);  // a drag is not a click
}

TEST(PanesInteract, DoubleClickOnARow) {
    ImGuiHarness h;
    Scene s;
    auto draw = [&] { s.draw(); };
    h.click(50, 10, draw);
    h.click(52, 12, draw);
    EXPECT_EQ(s.row_doubles, 1);
    h.click(52, 12, draw);  // a third click starts a new pair
    EXPECT_EQ(s.row_doubles, 1);

    // Slower than the interval: two single clicks.
    h.advance(0.4f);
    h.click(52, 12, draw);
    h.click(52, 12, draw);
    EXPECT_EQ(s.row_doubles, 1);

    // The row rebuilt between the clicks keeps its key: still a double click.
    h.advance(1.0f / 60.0f);
    h.click(52, 12, draw);
    s.row_key = 42;
    h.click(52, 12, draw);
    EXPECT_EQ(s.row_doubles, 2);

    // With Ctrl held the pair never forms.
    h.ctrl(true);
    h.click(52, 12, draw);
    h.click(52, 12, draw);
    h.ctrl(false);
    EXPECT_EQ(s.row_doubles, 2);
}

}  // namespace
}  // namespace varnwick
