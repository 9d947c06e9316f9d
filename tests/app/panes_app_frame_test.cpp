#include "app/panes/panes_frame.hpp"

#include "app_test_support.hpp"
#include "panes_imgui_harness.hpp"
#include "infra/settings_saver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varnwick {
namespace {

using testing::ImGuiHarness;

struct TempFolder {
    test::TempFolder folder{"panes"};
    std::string path = folder.path();
    TempFolder() {
        test::private_home();
        std::filesystem::create_directory(path + "/sub");
        std::ofstream(path + "/a.txt") << "hello";
    }
};

TEST(PanesAppFrame, RealFolderOpensAndColumnWidthsAreSaved) {
    TempFolder dir;
    ImGuiHarness h;
    h.set_host_window(false);
    auto app = test::make_test_app(dir.path);
    auto draw = [&] { panes_frame_show(*app, ImRect(0, 30, 1400, 808), true); };
    h.frame(draw);
    ASSERT_TRUE(app->pane_rects[0] && app->pane_rects[1]);
    EXPECT_FLOAT_EQ(app->pane_rects[1]->min_x, 700.5f);

    // Rows start at 30 + 88 + 34; row 1 is the folder "sub" after "..".
    const float sub_y = 30 + 88 + 34 + 28 + 14;
    h.click(150, sub_y, draw);
    h.click(152, sub_y, draw);
    ASSERT_FALSE(app->pending_commands.empty());
    EXPECT_EQ(app->pending_commands.back().id(), CommandId::Open);
    const Panel& tab = app->panes[0].tabs[app->panes[0].current];
    EXPECT_EQ(tab.entries[tab.visible[tab.cursor]].name, "sub");

    // Widening Modified by dragging its grip saves the settings once.
    const float modified_left = 699.5f - 8 - 420;
    h.drag(modified_left, 30 + 88 + 15, modified_left - 40, 30 + 88 + 15, draw);
    EXPECT_FLOAT_EQ(app->settings.col_widths_left[0], 210.0f);
    app->settings_saver->wait_idle();
    std::ifstream saved(test::private_home() + "/config/Varnwick/settings.txt");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("210"), std::string::npos);
}

TEST(PanesAppFrame, TheWindowFrameDrawsTheCentralAreaAndKeepsItsDrops) {
    TempFolder dir;
    ImGuiHarness h;
    h.set_host_window(false);
    auto app = test::make_test_app(dir.path);
    test::FakeWindow window;
    FrameInfo info;
    info.width = 1400;
    info.height = 860;
    auto frame = [&] { app_update(*app, window, info); };
    h.frame(frame);

    // The panes share what the 68-point sidebar leaves, split at the rounded
    // middle; the 1-pixel divider belongs to neither half.
    ASSERT_TRUE(app->pane_rects[0] && app->pane_rects[1]);
    EXPECT_FLOAT_EQ(app->pane_rects[0]->max_x, 733.5f);
    EXPECT_FLOAT_EQ(app->pane_rects[1]->min_x, 734.5f);
    for (unsigned side : {0u, 1u}) {
        ASSERT_TRUE(app->pane_drops[side]) << side;
        EXPECT_EQ(app->pane_drops[side]->folder, dir.path) << side;
    }

    // Dragging a file by its name in the right pane and letting it go in the
    // same pane moves nothing, ends the drag and makes that pane active.
    const float a_txt_y = 30 + 88 + 34 + 2 * 28 + 14;  // row 2, after ".." and "sub"
    h.drag(734.5f + 60, a_txt_y, 734.5f + 60, a_txt_y + 60, frame);
    EXPECT_FALSE(app->internal_drag);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/a.txt"));
    EXPECT_EQ(app->active_side, 1u);
}

TEST(PanesAppFrame, TabListRowsSitInsideTheirPopup) {
    TempFolder dir;
    ImGuiHarness h;
    h.set_host_window(false);
    auto app = test::make_test_app(dir.path);
    PaneState& pane = app->panes[0];
    for (int i = 0; i < 9; ++i) pane.tabs.push_back(panel_duplicate(pane.tabs[0]));
    auto draw = [&] { panes_frame_show(*app, ImRect(0, 30, 1400, 808), true); };
    h.frame(draw);
    h.click(699.5f - 18, 30 + 19.5f, draw);  // the "All tabs" button of the overflowing strip
    h.frame(draw);                           // a new popup measures itself first
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    ASSERT_FALSE(popup->DC.ChildWindows.empty());
    const ImGuiWindow* list = popup->DC.ChildWindows[0];
    // The rows keep clear of the popup's rounded frame on every side.
    EXPECT_GE(list->Pos.x - popup->Pos.x, 6.0f);
    EXPECT_GE(list->Pos.y - popup->Pos.y, 6.0f);
    EXPECT_GE((popup->Pos.x + popup->Size.x) - (list->Pos.x + list->Size.x), 6.0f);
    EXPECT_LE(popup->Size.x, 260.0f);
}

}  // namespace
}  // namespace varnwick
