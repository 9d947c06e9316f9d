// A window that takes its content's size (here a tooltip, as the find
// window's column headers show one) is sized a frame late. When its text
// changes while the pointer stays still, nothing else asks for a frame: the
// program's frame must ask for the next one itself, or the window stays cut
// off ("Сбросить сорт…") until the pointer moves.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/language.hpp"
#include "app/widget_memory.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

class AutoSizedWindows : public ::testing::Test {
protected:
    void TearDown() override { app.reset(); }

    // One frame of the program with a tooltip drawn before the rest; whether
    // it asked for another frame.
    bool frame(const char* tip) {
        ui.ready();
        ImGui::NewFrame();
        ImGui::SetTooltip("%s", tip);
        FrameInfo info;
        info.width = 1400;
        info.height = 860;
        app_update(*app, window, info);
        ImGui::Render();
        window.clock += 1.0 / 60.0;
        return take_frame_request();
    }
    float tooltip_width() {
        const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        return w ? w->Size.x : 0;
    }

    test::HeadlessUi ui;
    test::FakeWindow window;
    test::SmallTree tree;
    std::unique_ptr<App> app;
};

TEST_F(AutoSizedWindows, ATooltipWhoseTextGrewAsksForTheFrameThatSizesIt) {
    set_language(Language::English);
    app = test::make_test_app(tree.path);
    // Characters the atlas holds from the start: a new one would ask for a
    // frame of its own.
    for (int i = 0; i < 4; ++i) frame("Sort");
    ASSERT_FALSE(frame("Sort"));  // settled: nothing asks for frames
    const float narrow = tooltip_width();

    EXPECT_TRUE(frame("Reset sorting of this column"));
    EXPECT_FALSE(frame("Reset sorting of this column"));
    const float wide = tooltip_width();
    EXPECT_GT(wide, narrow + 40);
    EXPECT_FALSE(frame("Reset sorting of this column"));
    EXPECT_EQ(tooltip_width(), wide);
}

}  // namespace
}  // namespace varnwick
