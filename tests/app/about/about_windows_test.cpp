// The Help menu's About and Changelog windows in the running application:
// opened by their commands, laid out for the screen, their links opened
// through the desktop's opener, closed by Enter.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cfloat>

#include "app/about/about_window.hpp"
#include "app/about/changelog_window.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/app_test_support.hpp"
#include "support/language_guard.hpp"

namespace varnwick {
namespace {

struct HelpWindows : ::testing::Test, test::HeadlessAppDriver {
    test::SmallTree dir;
    std::vector<std::string> opened;

    void SetUp() override {
        app = test::make_test_app(dir.path);
        app->open_link = [this](const std::string& address) -> Status {
            opened.push_back(address);
            return {};
        };
        frames(2);
    }
    void TearDown() override { app.reset(); }

    void screen(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }
    // Moves the pointer down a column of the window, a frame a step, until it
    // rests on a link (the toolkit shows the hand), and clicks there once.
    // False when the window is not drawn or no link is in the column.
    bool click_the_link_in_column(const char* window_name, float x, float from_y, float to_y) {
        const ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        if (w == nullptr) return false;
        ImGuiIO& io = ImGui::GetIO();
        for (float y = from_y; y < to_y; y += 4) {
            io.MousePos = ImVec2(w->Pos.x + x, w->Pos.y + y);
            frames(1);
            if (ImGui::GetMouseCursor() == ImGuiMouseCursor_Hand) return click_in_window(window_name, x, y);
        }
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return false;
    }
};

TEST_F(HelpWindows, AboutFitsTheScreenAndSwitchesToTheCompactLayout) {
    struct Case {
        float w, h;
        float width, height;
        bool compact;
    } cases[] = {
        {1000, 700, 774, 460, false},
        {800, 450, 774, 426, true},
        {660, 600, 636, 460, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        screen(c.w, c.h);
        command(CommandId::About);
        frames(30);  // the opening animation settles
        const ImGuiWindow* w = ImGui::FindWindowByName("about");
        ASSERT_NE(w, nullptr);
        EXPECT_FLOAT_EQ(w->Size.x, c.width);
        EXPECT_NEAR(w->Size.y, c.height, 1.0f);
        EXPECT_EQ(about_compact(ImVec2(w->Size.x, w->Size.y)), c.compact);
        key(ImGuiKey_Enter);
        EXPECT_FALSE(dialog_open(app->dialog)) << "Enter closes the window";
    }
}

TEST_F(HelpWindows, AboutOpensTheUpstreamPageInBothLanguages) {
    for (Language language : {Language::English, Language::Russian}) {
        test::LanguageGuard guard(language);
        opened.clear();
        screen(1400, 860);
        command(CommandId::About);
        frames(30);
        ASSERT_TRUE(click_the_link_in_column("about", 282 + 22 + 8, 16, 120));
        EXPECT_EQ(opened, std::vector<std::string>{kUpstreamProjectUrl});
        EXPECT_TRUE(std::holds_alternative<AboutDialog>(app->dialog)) << "a link leaves the window open";
        key(ImGuiKey_Escape);
        frames(2);
        EXPECT_FALSE(dialog_open(app->dialog));
    }
}

ImGuiWindow* changelog_notes() {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("changelog-notes") != std::string_view::npos && w->Active) return w;
    return nullptr;
}

TEST_F(HelpWindows, TheChangelogScrollsAndOpensItsLinks) {
    screen(1000, 500);
    command(CommandId::Changelog);
    frames(30);
    const ImGuiWindow* frame = ImGui::FindWindowByName("changelog");
    ASSERT_NE(frame, nullptr);
    EXPECT_FLOAT_EQ(frame->Size.x, 760 + 2 * 22);
    ImGuiWindow* notes = changelog_notes();
    ASSERT_NE(notes, nullptr);
    EXPECT_LE(notes->Size.y, 500 - 180);
    ASSERT_GT(notes->ScrollMax.y, 0) << "the history is longer than its area";

    // The wheel over the notes scrolls them.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(notes->Pos.x + 100, notes->Pos.y + 100);
    io.MouseWheel = -3;
    frames(1);
    io.MouseWheel = 0;
    frames(2);
    EXPECT_GT(notes->Scroll.y, 0);

    // A link further down, scrolled into view, opens its target.
    const float x = notes->Pos.x - frame->Pos.x + 26;
    const float top = notes->Pos.y - frame->Pos.y;
    bool clicked = false;
    for (float scroll = 0; !clicked && scroll <= notes->ScrollMax.y + 300; scroll += 300) {
        ImGui::SetScrollY(notes, scroll);
        frames(2);
        clicked = click_the_link_in_column("changelog", x, top, top + notes->Size.y);
    }
    ASSERT_TRUE(clicked) << "no link in the notes";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().substr(0, 8), "https://");

    key(ImGuiKey_Enter);
    EXPECT_FALSE(dialog_open(app->dialog));
}

}  // namespace
}  // namespace varnwick
