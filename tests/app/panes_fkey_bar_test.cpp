#include "app/panes/fkey_bar.hpp"

#include "core/shortcut_table.hpp"
#include "panes_imgui_harness.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using testing::ImGuiHarness;

// Slot centres for a 1400-px bar at the bottom of an 860-px window.
ImVec2 slot_centre(int i) {
    const float slot_w = (1400.0f - 24.0f - 66.0f) / 12.0f;
    return ImVec2(12.0f + static_cast<float>(i) * (slot_w + 6.0f) + slot_w * 0.5f, 860.0f - 26.0f);
}

struct TableGuard {
    ~TableGuard() { set_shortcut_table(default_shortcuts()); }
};

TEST(PanesFKeyBar, SlotClicksRunTheBoundCommand) {
    TableGuard guard;
    ImGuiHarness h;
    std::vector<Command> pending;
    auto draw = [&] { fkey_bar_show(ImRect(0, 808, 1400, 860), false, true, pending); };

    const ImVec2 f5 = slot_centre(4);
    h.click(f5.x, f5.y, draw);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id(), CommandId::Copy);

    // Rebinding F5 to move makes the fifth slot run Move.
    set_shortcut_table(build_shortcut_table({{"move", "F5"}}));
    pending.clear();
    h.click(f5.x, f5.y, draw);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id(), CommandId::Move);

    // An unbound F2 leaves an empty place that does nothing.
    set_shortcut_table(build_shortcut_table({{"rename", ""}}));
    pending.clear();
    const ImVec2 f2 = slot_centre(1);
    h.click(f2.x, f2.y, draw);
    EXPECT_TRUE(pending.empty());

    const ImVec2 f10 = slot_centre(9);
    h.click(f10.x, f10.y, draw);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id(), CommandId::Quit);
}

}  // namespace
}  // namespace varnwick
