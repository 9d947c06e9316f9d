/*
 * Clicks at computed points of a drawn toast row and checks that only its action button fills in
 * the answer.
 */
#include "app/panes/pane_draw.hpp"
#include "app/panes/toast_row.hpp"

#include "panes_imgui_harness.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

using testing::ImGuiHarness;

TEST(PanesToastRow, ActionButtonAnswersWithItsCommand) {
    ImGuiHarness h;
    Toast toast;
    toast.state = ToastState::Shown;
    toast.message = "Moved 3 items";
    toast.action = ToastAction{"Undo", Command(CommandId::Undo)};
    std::optional<Command> answer;
    auto draw = [&] { toast_action_row(toast, answer); };
    const ImVec2 start = ImGui::GetStyle().WindowPadding;
    // The button follows the message, so its x depends on the measured text width; 40 points past
    // the text lands on it.
    const float button_x = start.x + text_w(FontFamily::Proportional, 14.0f, toast.message) + 10.0f + 30.0f;
    h.click(start.x + 5.0f, start.y + 8.0f, draw);  // on the message: nothing
    EXPECT_FALSE(answer);
    h.click(button_x, start.y + 12.0f, draw);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id(), CommandId::Undo);
}

}  // namespace
}  // namespace varnwick
