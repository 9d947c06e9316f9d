// The "Configure columns" dialog driven as a user does, through the main
// loop's input step and the program's frame: rows dragged, checkboxes and
// buttons clicked where they are drawn, keys pressed, and the settings file
// read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/columns/columns_controls.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/commands/command_executor.hpp"
#include "app/language.hpp"
#include "app/settings/settings_window.hpp"
#include "core/shortcut_table.hpp"
#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;
using ColumnOrder = std::array<std::size_t, 8>;

// Runs an App with a private settings file and finds the dialog's controls by name at the places
// where they were last drawn. The dialog must therefore have had its frames before a test asks for
// a rectangle.
class ColumnsDialogTest : public ::testing::Test {
protected:
    test::TempFolder scratch_{"columns-dialog"};
    std::unique_ptr<AppDriver> driver;

    void SetUp() override {
        set_language(Language::English);
        set_shortcut_table(default_shortcuts());
        auto app = test::make_test_app(scratch_.path());
        // The private home is shared by the whole test process, so a file saved by an earlier test
        // may still be there. This must follow make_test_app, which points HOME at that private
        // folder; before it, the path could be that of the user's real settings.
        if (auto path = settings_file_path()) fs::remove(*path);
        driver = std::make_unique<AppDriver>(std::move(app));
        driver->frames(2);
    }
    void TearDown() override {
        driver.reset();
        set_language(Language::English);
    }

    App& app() { return driver->app(); }
    // Null when the dialog slot holds anything else, so tests also use it to tell whether the
    // dialog is open. The pointer leads into that slot and must be fetched again after any step
    // that may close or replace the dialog.
    ColumnsEditState* state() {
        auto* d = std::get_if<ColumnsDialog>(&app().dialog);
        return d ? &d->state : nullptr;
    }
    // Opened as the header menu's "Configure columns…" does it.
    void open_for(unsigned side) {
        test::FakeWindow window;
        execute_command(app(), Command::edit_columns(side), window);
        driver->frames(30);  // the opening animation settles
    }
    ImVec2 centre_of(std::string_view control) {
        auto rect = columns_control_rect(control);
        EXPECT_TRUE(rect) << control;
        // Outside the display, so after the failed expectation a click hits no control and the
        // test goes on without reading an empty rectangle.
        if (!rect) return ImVec2(-100, -100);
        return ImVec2((rect->first.x + rect->second.x) / 2, (rect->first.y + rect->second.y) / 2);
    }
    void click(std::string_view control) { driver->click(centre_of(control)); }
    // Presses on a row's grip, moves in steps to `to` and lets go there.
    void drag_row(std::size_t kind, ImVec2 to) {
        const auto row = columns_control_rect("row/" + std::to_string(kind));
        ASSERT_TRUE(row);
        const ImVec2 from(row->first.x + 16, (row->first.y + row->second.y) / 2);
        driver->move(from);
        driver->input().events.emplace_back(PointerButtonEvent{PointerButton::Primary, true, from.x, from.y});
        driver->frame();
        for (int i = 1; i <= 8; ++i) {
            // Runs from 1/8 to exactly 1, so the last move lands on the target: from x 100 to 180
            // the steps are 110, 120 and so on up to 180.
            const float t = static_cast<float>(i) / 8.0f;
            driver->move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        }
        driver->input().events.emplace_back(PointerButtonEvent{PointerButton::Primary, false, to.x, to.y});
        driver->frames(3);
    }
    // The point in the lower half of a row.
    ImVec2 lower_half_of(std::size_t kind) {
        const auto row = columns_control_rect("row/" + std::to_string(kind));
        EXPECT_TRUE(row);
        if (!row) return ImVec2(-100, -100);
        return ImVec2(row->first.x + 100, row->second.y - 8);
    }
    Settings saved() {
        // Saving runs apart from the frames, so the file is read after the saver has finished. A
        // failed read or a missing file gives default settings.
        app().settings_saver->wait_idle();
        auto read = read_settings_file(*settings_file_path());
        EXPECT_TRUE(read.ok());
        if (!read.ok() || !*read) return Settings{};
        return (*read)->settings;
    }
};

TEST_F(ColumnsDialogTest, ApplyStoresTheEditedSetOfThatPaneOnly) {
    // Recognisable widths, to show that applying a new order and visibility leaves them alone.
    app().settings.col_widths_right = {80, 90, 100, 110, 120, 130, 140};
    const ColumnWidths widths = app().settings.col_widths_right;
    open_for(1);
    ASSERT_NE(state(), nullptr);
    EXPECT_EQ(state()->side, 1u);
    EXPECT_FALSE(state()->reopen_settings);

    // The numbers in control names are column kinds, not positions, so they still fit after rows
    // have moved. The default set shows kinds 0 to 3; these clicks turn 4 on and 2 off, while 0
    // cannot be hidden.
    click("visible/4");  // Created shown
    click("visible/2");  // Size hidden
    click("visible/0");  // Name stays
    drag_row(1, lower_half_of(3));  // Modified below Type
    ASSERT_NE(state(), nullptr);
    // Kind 1 left its place and went in after 3, so 0, 1, 2, 3 became 0, 2, 3, 1.
    EXPECT_EQ(state()->layout.order, (ColumnOrder{0, 2, 3, 1, 4, 5, 6, 7}));
    EXPECT_FALSE(state()->dragged_row);
    EXPECT_EQ(app().settings.columns_right, ColumnLayout{}) << "nothing reaches the pane before Apply";

    click("apply");
    EXPECT_EQ(state(), nullptr);
    ColumnLayout want;
    want.order = {0, 2, 3, 1, 4, 5, 6, 7};
    want.visible = {true, true, false, true, true, false, false, false};
    EXPECT_EQ(app().settings.columns_right, want);
    EXPECT_EQ(app().settings.columns_left, ColumnLayout{});
    EXPECT_EQ(app().settings.col_widths_right, widths);
    const Settings file = saved();
    EXPECT_EQ(file.columns_right, want);
    EXPECT_EQ(file.columns_left, ColumnLayout{});
    EXPECT_EQ(file.col_widths_right, widths);
}

TEST_F(ColumnsDialogTest, FailedSaveKeepsTheAppliedSetAndSaysSo) {
    // A file where the settings folder should be: no save can succeed.
    const fs::path folder = fs::path(*settings_file_path()).parent_path();
    fs::remove_all(folder);
    std::ofstream(folder.string()) << "not a folder";
    open_for(0);
    click("visible/7");
    click("apply");
    app().settings_saver->wait_idle();
    driver->frames(3);
    // The folder is put back before the expectations, since later tests in this process save to
    // the same place.
    fs::remove(folder);
    fs::create_directories(folder);
    EXPECT_EQ(state(), nullptr);
    EXPECT_TRUE(app().settings.columns_left.visible[7]) << "the pane keeps the applied set";
    EXPECT_TRUE(app().toast.message.starts_with("Failed to save settings: ")) << app().toast.message;
}

TEST_F(ColumnsDialogTest, CancelEscapeAndTheCloseButtonDropTheCopy) {
    for (const char* way : {"cancel", "escape"}) {
        open_for(0);
        click("visible/7");
        // Two points below the top of row 0 is its upper half, so kind 6 goes before it and
        // becomes first.
        drag_row(6, ImVec2(lower_half_of(0).x, columns_control_rect("row/0")->first.y + 2));
        ASSERT_NE(state(), nullptr) << way;
        EXPECT_EQ(state()->layout.order[0], 6u) << way;
        if (std::string_view(way) == "cancel")
            click("cancel");
        else
            driver->key(Key::Escape);
        EXPECT_EQ(state(), nullptr) << way;
        EXPECT_EQ(app().settings.columns_left, ColumnLayout{}) << way;
        // Opened again, it starts from the pane's set, not the dropped copy.
        open_for(0);
        ASSERT_NE(state(), nullptr) << way;
        EXPECT_EQ(state()->layout, ColumnLayout{}) << way;
        driver->key(Key::Escape);
    }
    // SetUp removed the file, so its absence shows that neither way out saved anything.
    EXPECT_FALSE(fs::exists(*settings_file_path()));
}

TEST_F(ColumnsDialogTest, ResetAndEnterApplyTheDefaultSet) {
    // Both visibility and order differ from the defaults, so Reset has to restore each of them.
    app().settings.columns_left.visible.fill(true);
    app().settings.columns_left.order = {7, 6, 5, 4, 3, 2, 1, 0};
    open_for(0);
    click("reset");
    ASSERT_NE(state(), nullptr);
    EXPECT_EQ(state()->layout, ColumnLayout{});
    EXPECT_EQ(app().settings.columns_left.order, (ColumnOrder{7, 6, 5, 4, 3, 2, 1, 0})) << "Reset alone applies nothing";
    driver->key(Key::Enter);
    EXPECT_EQ(state(), nullptr);
    EXPECT_EQ(app().settings.columns_left, ColumnLayout{});
    EXPECT_EQ(saved().columns_left, ColumnLayout{});
}

TEST_F(ColumnsDialogTest, EnterDuringADragDoesNotApplyAndEscapeCancels) {
    open_for(1);
    const auto row = columns_control_rect("row/2");
    ASSERT_TRUE(row);
    const ImVec2 from(row->first.x + 16, (row->first.y + row->second.y) / 2);
    driver->move(from);
    // Pressed by hand because drag_row would also release the button, and the keys must arrive
    // while the row is still held.
    driver->input().events.emplace_back(PointerButtonEvent{PointerButton::Primary, true, from.x, from.y});
    driver->frame();
    driver->move(ImVec2(from.x, from.y + 30));
    driver->move(ImVec2(from.x, from.y + 60));
    ASSERT_NE(state(), nullptr);
    ASSERT_TRUE(state()->dragged_row);
    driver->key(Key::Enter);
    ASSERT_NE(state(), nullptr) << "Enter during a drag keeps the dialog";
    driver->key(Key::Escape);
    EXPECT_EQ(state(), nullptr);
    // The release comes after the dialog has gone. It keeps the button from staying down, and must
    // not apply the abandoned drag.
    driver->input().events.emplace_back(PointerButtonEvent{PointerButton::Primary, false, from.x, from.y + 60});
    driver->frames(2);
    EXPECT_EQ(app().settings.columns_right, ColumnLayout{});
}

TEST_F(ColumnsDialogTest, DropOutsideTheListChangesNothing) {
    open_for(0);
    // In the default order kind 7 is the last row, so its lower edge is the end of the list.
    const auto list_bottom = columns_control_rect("row/7")->second.y;
    drag_row(3, ImVec2(lower_half_of(3).x, list_bottom + 40));
    ASSERT_NE(state(), nullptr);
    EXPECT_EQ(state()->layout, ColumnLayout{});
    EXPECT_FALSE(state()->dragged_row);
    drag_row(3, lower_half_of(7));  // below the last row's centre: to the end
    EXPECT_EQ(state()->layout.order, (ColumnOrder{0, 1, 2, 4, 5, 6, 7, 3}));
}

TEST_F(ColumnsDialogTest, OpenedFromTheSettingsWindowItComesBackThere) {
    for (const char* button : {"apply", "cancel"}) {
        // Opened on another page than the one with the columns buttons, so the section checked at
        // the end comes from the click below and not from how the window was opened.
        open_settings_dialog(app(), SettingsSection::Shortcuts);
        driver->frames(30);
        auto* settings = std::get_if<SettingsDialog>(&app().dialog);
        ASSERT_NE(settings, nullptr);
        // The page with the columns buttons.
        const auto section = settings_control_rect("section/0");
        ASSERT_TRUE(section);
        driver->click(ImVec2((section->first.x + section->second.x) / 2, (section->first.y + section->second.y) / 2));
        const auto rect = settings_control_rect("columns_right");
        ASSERT_TRUE(rect);
        driver->click(ImVec2((rect->first.x + rect->second.x) / 2, (rect->first.y + rect->second.y) / 2));
        driver->frames(30);
        ASSERT_NE(state(), nullptr) << button;
        EXPECT_EQ(state()->side, 1u);
        EXPECT_TRUE(state()->reopen_settings);
        const bool shown_before = app().settings.columns_right.visible[6];
        click("visible/6");
        click(button);
        // Fetched again because the columns dialog took the slot in between, which left the
        // earlier pointer dangling.
        settings = std::get_if<SettingsDialog>(&app().dialog);
        ASSERT_NE(settings, nullptr) << button << " brings the settings window back";
        EXPECT_EQ(settings->section, 0) << button;
        // The comparison flips the old value for Apply and keeps it for Cancel. In the first pass
        // false becomes true through Apply; in the second the click would hide the column again,
        // but Cancel leaves it true.
        EXPECT_EQ(app().settings.columns_right.visible[6], shown_before != (std::string_view(button) == "apply"))
            << button;
        // Leaves the settings window, so the next pass starts by opening it anew.
        driver->key(Key::Escape);
        driver->frames(5);
    }
}

}  // namespace
}  // namespace varnwick
