// Input that arrives within a single frame (a slow frame on a software
// renderer, a busy machine) reaches the program as it happened, through the
// main loop's raw input step and the toolkit's feeder: a press where it was
// pressed, press, moves and release as a drag, a click on a menu opened in the
// same batch, typed text in the field just clicked.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_panes.hpp"
#include "app/columns/columns_controls.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/commands/command_executor.hpp"
#include "app/language.hpp"
#include "app/menus/menubar.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/settings/settings_window.hpp"
#include "core/shortcut_table.hpp"
#include "infra/settings_file.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;

class OneFrameInput : public ::testing::Test {
protected:
    test::TempFolder scratch_{"one-frame-input"};
    std::unique_ptr<AppDriver> driver;

    void SetUp() override {
        set_language(Language::English);
        set_shortcut_table(default_shortcuts());
        for (char c = 'a'; c <= 'h'; ++c) std::ofstream(scratch_.path() + "/" + c + ".txt") << c;
        auto app = test::make_test_app(scratch_.path());
        if (auto path = settings_file_path()) fs::remove(*path);
        driver = std::make_unique<AppDriver>(std::move(app));
        driver->frames(2);
    }
    void TearDown() override {
        driver.reset();
        set_language(Language::English);
    }
    App& app() { return driver->app(); }

    // Every event reaches the program in one frame's batch; then the frames
    // the program asks for while nothing new happens.
    void in_one_frame(const std::vector<InputEvent>& events) {
        InputFrame& input = driver->input();
        for (const InputEvent& e : events) {
            input.events.push_back(e);
            input.pointer = pointer_after(input.pointer, e);
        }
        driver->frame();
        driver->frames(10);
    }
    static std::vector<InputEvent> click_at(ImVec2 p) {
        return {PointerMoveEvent{p.x, p.y}, PointerButtonEvent{PointerButton::Primary, true, p.x, p.y},
                PointerButtonEvent{PointerButton::Primary, false, p.x, p.y}};
    }
    // Press at `from`, three moves on the way and the release at `to`.
    static std::vector<InputEvent> drag(ImVec2 from, ImVec2 to) {
        std::vector<InputEvent> out{PointerMoveEvent{from.x, from.y},
                                    PointerButtonEvent{PointerButton::Primary, true, from.x, from.y}};
        for (int i = 1; i <= 3; ++i) {
            const float t = static_cast<float>(i) / 3.0f;
            out.emplace_back(PointerMoveEvent{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        }
        out.emplace_back(PointerButtonEvent{PointerButton::Primary, false, to.x, to.y});
        return out;
    }
    static ImVec2 centre(const std::optional<std::pair<ImVec2, ImVec2>>& rect) {
        EXPECT_TRUE(rect);
        if (!rect) return ImVec2(-100, -100);
        return ImVec2((rect->first.x + rect->second.x) / 2, (rect->first.y + rect->second.y) / 2);
    }
    // The top-left corner of the left pane's rows, as the last frame drew them.
    static ImVec2 left_rows_origin() {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "/%08X", pane_id("rows", 0));
        for (const ImGuiWindow* w : GImGui->Windows) {
            const std::string_view name(w->Name);
            if (w->WasActive && name.size() > 9 && name.substr(name.size() - 9) == suffix) return w->Pos;
        }
        ADD_FAILURE() << "no rows of the left pane";
        return ImVec2(-100, -100);
    }
};

TEST_F(OneFrameInput, ColumnsDialogTakesAClickAndADragOfOneFrameEach) {
    test::FakeWindow window;
    execute_command(app(), Command::edit_columns(1), window);
    driver->frames(30);
    auto* dialog = std::get_if<ColumnsDialog>(&app().dialog);
    ASSERT_NE(dialog, nullptr);

    in_one_frame(click_at(centre(columns_control_rect("visible/2"))));  // Size hidden
    EXPECT_FALSE(dialog->state.layout.visible[2]);

    // Modified pressed on its grip and let go in the lower half of Type.
    const auto modified = columns_control_rect("row/1");
    const auto type = columns_control_rect("row/3");
    ASSERT_TRUE(modified && type);
    in_one_frame(drag(ImVec2(modified->first.x + 16, (modified->first.y + modified->second.y) / 2),
                      ImVec2(type->first.x + 100, type->second.y - 8)));
    EXPECT_EQ(dialog->state.layout.order, (std::array<std::size_t, 8>{0, 2, 3, 1, 4, 5, 6, 7}));
    EXPECT_FALSE(dialog->state.dragged_row);
}

TEST_F(OneFrameInput, RubberBandOfOneFrameSelectsTheRowsItCrosses) {
    Panel& tab = app().panes[0].tabs[app().panes[0].current];
    ASSERT_EQ(tab.visible.size(), 9u);  // "..", a.txt … h.txt
    const ImVec2 rows = left_rows_origin();
    // From the empty list below the rows up to c.txt (the fourth row).
    in_one_frame(drag(ImVec2(rows.x + 300, rows.y + 28 * 9 + 120), ImVec2(rows.x + 300, rows.y + 28 * 3 + 14)));
    std::vector<std::string> marked;
    for (std::uint32_t i : tab.visible) {
        if (tab.selection.contains(i)) marked.push_back(tab.entries[i].name);
    }
    EXPECT_EQ(marked, (std::vector<std::string>{"c.txt", "d.txt", "e.txt", "f.txt", "g.txt", "h.txt"}));
}

TEST_F(OneFrameInput, ClickOnAMenuOpenedInTheSameFrameRunsItsRow) {
    // Where "Select all" of the Edit menu lies once it is open.
    driver->click(AppDriver::title_point(1));
    ASSERT_EQ(AppDriver::popups(), 1);
    const ImVec2 row = AppDriver::row_point(main_menus()[1].rows(menubar_context(app())), "Select all");
    driver->key(Key::Escape);
    ASSERT_EQ(AppDriver::popups(), 0);
    Panel& tab = app().panes[app().active_side].tabs.front();
    ASSERT_TRUE(tab.selection.empty());

    std::vector<InputEvent> both = click_at(AppDriver::title_point(1));
    for (const InputEvent& e : click_at(row)) both.push_back(e);
    in_one_frame(both);
    EXPECT_EQ(tab.selection.size(), 8u);
    EXPECT_EQ(AppDriver::popups(), 0);
}

TEST_F(OneFrameInput, TextTypedRightAfterAClickGoesToTheClickedField) {
    open_settings_dialog(app(), SettingsSection::Search);
    driver->frames(30);
    auto* dialog = std::get_if<SettingsDialog>(&app().dialog);
    ASSERT_NE(dialog, nullptr);
    driver->click(centre(settings_control_rect("search")));

    std::vector<InputEvent> events = click_at(centre(settings_control_rect("duplicate_name")));
    events.emplace_back(TextEvent{"Копии"});
    in_one_frame(events);
    EXPECT_EQ(dialog->search, "");
    driver->click(centre(settings_control_rect("done")));
    EXPECT_EQ(app().settings.duplicate_folder_name, "DuplicatesКопии");
}

// Two clicks within one frame of a quarter second are a double click: the
// toolkit's clock follows the clicks' own times while they are handed over.
TEST_F(OneFrameInput, DoubleClickWithinOneSlowFrameOpensTheRow) {
    fs::create_directory(scratch_.path() + "/inner");
    std::ofstream(scratch_.path() + "/inner/x.txt") << "x";
    Panel& tab = app().panes[0].tabs[app().panes[0].current];
    ASSERT_FALSE(panel_navigate(tab, scratch_.path(), true));
    test::settle_listings(app());
    driver->frames(2);
    ASSERT_EQ(tab.entries[tab.visible[1]].name, "inner");
    const ImVec2 rows = left_rows_origin();
    const ImVec2 p(rows.x + 60, rows.y + 28 + 14);

    // Each frame takes 0.25 s, as the main loop measures it.
    InputFrame& input = driver->input();
    double clock = 50.0;
    auto slow_frame = [&] {
        input.clock = clock;
        ImGui::GetIO().DeltaTime = 0.25f;
        driver->frame();
        clock += 0.25;
    };
    slow_frame();
    double at = clock - 0.2;
    for (int click = 0; click < 2; ++click) {
        for (bool down : {true, false}) {
            input.events.emplace_back(PointerButtonEvent{PointerButton::Primary, down, p.x, p.y, at});
            at += 0.04;
        }
    }
    input.pointer = PointerPos{p.x, p.y};
    for (int i = 0; i < 8; ++i) slow_frame();
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    test::settle_listings(app());
    EXPECT_EQ(tab.location, scratch_.path() + "/inner");
}

}  // namespace
}  // namespace varnwick
