// The menu bar driven as a user drives it: titles and rows clicked with the
// pointer, the keyboard's way in and out, the frame that keeps a tall menu
// inside the window, and what the answers do to the application.
#include "app/menus/menubar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/duplicates/duplicates_model.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/menus/menu_keyboard.hpp"
#include "app/menus/submenus.hpp"
#include "app/widgets/menu.hpp"
#include "menus_harness.hpp"
#include "infra/settings_saver.hpp"

namespace varnwick {
namespace {

using testing::AppDriver;
using C = CommandId;

// The bar alone: what its rows hand back, collected over the frames.
struct BarOnly {
    test::SmallTree dir;
    AppDriver driver{test::make_test_app(dir.path)};
    MenuBarOutput collected;
    BarOnly() {
        driver.body = [this] {
            MenuBarOutput out;
            menubar_show(driver.app(), 30, out);
            for (auto& c : out.commands) collected.commands.push_back(std::move(c));
            collected.flip_case |= out.flip_case;
            collected.flip_regex |= out.flip_regex;
            collected.check_updates |= out.check_updates;
            if (out.sort_request) collected.sort_request = out.sort_request;
        };
        driver.frames(2);
    }
    std::vector<MenuRow> rows_of(std::size_t menu) { return main_menus()[menu].rows(menubar_context(driver.app())); }
    void choose(std::size_t menu, std::string_view label) {
        driver.click(AppDriver::title_point(menu));
        ASSERT_EQ(AppDriver::popups(), 1) << "menu " << menu << " did not open";
        const ImVec2 p = AppDriver::row_point(rows_of(menu), label);
        ASSERT_GE(p.y, 0) << label;
        driver.click(p);
    }
};

TEST(MenuBar, ClickingARowQueuesExactlyItsCommand) {
    struct Case {
        std::size_t menu;
        const char* row;
        Command expected;
    } cases[] = {
        {0, "New folder", C::NewFolder},
        {0, "Create ZIP archive…", Command::zip(ArchiveFormat::Zip)},
        {0, "Exit", C::Quit},
        {1, "Select all", C::SelectAll},
        {1, "Find files…", C::FindFiles},
        {2, "Two panes", C::ToggleDual},
        {2, "Refresh", C::Refresh},
        {3, "Enter path", C::EditPath},
        {3, "New tab", C::NewTab},
        {4, "C64 Ultimate…", Command::ultimate_dialog(std::nullopt)},
        {4, "Settings…", C::OpenSettings},
        {5, "About Varnwick", C::About},
    };
    for (const Case& c : cases) {
        BarOnly bar;
        set_cursor(active_tab_mut(bar.driver.app()), 2);  // a file, so that the File menu's rows are live
        bar.choose(c.menu, c.row);
        ASSERT_EQ(bar.collected.commands.size(), 1u) << c.row;
        EXPECT_EQ(bar.collected.commands[0], c.expected) << c.row;
        EXPECT_EQ(AppDriver::popups(), 0) << c.row << ": the menu closes";
    }
}

TEST(MenuBar, DisabledRowsDoNothingAndKeepTheMenuOpen) {
    BarOnly bar;
    set_cursor(active_tab_mut(bar.driver.app()), 0);  // ".."
    bar.choose(0, "Open");
    EXPECT_TRUE(bar.collected.commands.empty());
    EXPECT_EQ(AppDriver::popups(), 1);
}

TEST(MenuBar, TogglesUpdatesAndSortAnswerThroughTheirFlags) {
    BarOnly bar;
    bar.choose(1, "Match case");
    bar.choose(1, "Regular expressions");
    bar.choose(5, "Check for updates…");
    EXPECT_TRUE(bar.collected.flip_case);
    EXPECT_TRUE(bar.collected.flip_regex);
    EXPECT_TRUE(bar.collected.check_updates);
    EXPECT_TRUE(bar.collected.commands.empty()) << "none of them is a command";

    // View → Sort opens its keys to the side; the chosen key is a request.
    bar.driver.click(AppDriver::title_point(2));
    bar.driver.move(AppDriver::row_point(bar.rows_of(2), "Sort"));
    ASSERT_EQ(AppDriver::popups(), 2);
    std::vector<MenuRow> keys;
    for (int i = 0; i < 8; ++i)
        keys.push_back(plain_row(MenuRowKind::Answer, IconKind::None,
                                 sort_row_label(static_cast<SortKey>(i), SortKey::Name, true)));
    bar.driver.click(AppDriver::row_point(keys, "By size", 1));
    EXPECT_EQ(bar.collected.sort_request, SortKey::Size);
    EXPECT_EQ(AppDriver::popups(), 0);
}

TEST(MenuBar, AnswersReachTheApplication) {
    test::SmallTree dir;
    auto app = test::make_test_app(dir.path);
    Panel& tab = active_tab_mut(*app);
    MenuBarOutput out;
    out.sort_request = SortKey::Size;
    out.flip_case = true;
    out.commands = {Command(C::Refresh), Command(C::NewTab)};
    menubar_apply(*app, std::move(out));
    EXPECT_EQ(tab.sort_key, SortKey::Size);
    EXPECT_TRUE(tab.sort_ascending);
    EXPECT_TRUE(app->settings.case_sensitive);
    EXPECT_TRUE(tab.filter_case_sensitive) << "pushed into the tabs";
    EXPECT_EQ(app->pending_commands, (std::vector<Command>{C::Refresh, C::NewTab}));

    // The same key again reverses the direction.
    MenuBarOutput again;
    again.sort_request = SortKey::Size;
    menubar_apply(*app, std::move(again));
    EXPECT_FALSE(active_tab(*app).sort_ascending);

    app->settings_saver->wait_idle();
    std::ifstream saved(test::private_home() + "/config/Varnwick/settings.txt");
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("case_sensitive\t1"), std::string::npos) << "the flipped flag is saved";
}

TEST(MenuBar, RowsRunThroughTheExecutorInTheSameFrame) {
    test::SmallTree dir;
    AppDriver driver(test::make_test_app(dir.path));
    driver.frames(2);
    const bool dual = driver.app().settings.dual;
    driver.click(AppDriver::title_point(2));
    driver.click(AppDriver::row_point(main_menus()[2].rows(menubar_context(driver.app())), "Two panes"));
    EXPECT_EQ(driver.app().settings.dual, !dual);

    // The duplicates row opens its window on the active folder.
    driver.click(AppDriver::title_point(4));
    driver.click(
        AppDriver::row_point(main_menus()[4].rows(menubar_context(driver.app())), "Find duplicate photos and videos…"));
    const auto* duplicates = std::get_if<DuplicatesDialog>(&driver.app().dialog);
    ASSERT_NE(duplicates, nullptr);
    ASSERT_NE(duplicates->state, nullptr);
    EXPECT_EQ(duplicates->state->folder, active_tab(driver.app()).location);
}

TEST(MenuBarKeyboard, AltOpensArrowsSwitchEscapeCloses) {
    test::SmallTree dir;
    AppDriver driver(test::make_test_app(dir.path));
    driver.frames(2);
    Panel& tab = active_tab_mut(driver.app());
    set_cursor(tab, 0);

    driver.alt_tap();
    ASSERT_EQ(AppDriver::popups(), 1);
    EXPECT_EQ(driver.app().menu_keys.open_menu, 0);
    // The keys belong to the menu now, not to the panes.
    driver.key(Key::Down);
    EXPECT_EQ(tab.cursor, 0u);
    driver.key(Key::Right);
    EXPECT_EQ(driver.app().menu_keys.open_menu, 1);
    driver.key(Key::Left);
    driver.key(Key::Left);
    EXPECT_EQ(driver.app().menu_keys.open_menu, 5) << "Left from File wraps to Help";
    ASSERT_EQ(AppDriver::popups(), 1);
    // Each menu takes its own size, however it was reached.
    EXPECT_NEAR(AppDriver::popup()->Size.x, 230 + 2 * ImGui::GetStyle().WindowPadding.x, 1.0f);

    driver.key(Key::Escape);
    EXPECT_EQ(AppDriver::popups(), 0);
    driver.key(Key::Down);
    EXPECT_EQ(tab.cursor, 1u) << "the panes have the keys again at once";
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
}

TEST(MenuBarKeyboard, EnterRunsTheRowTheKeyboardIsOn) {
    test::SmallTree dir;
    AppDriver driver(test::make_test_app(dir.path));
    driver.frames(2);
    set_cursor(active_tab_mut(driver.app()), 0);
    driver.alt_tap();
    driver.key(Key::Right);
    driver.key(Key::Right);
    driver.key(Key::Right);  // Go: its first live row is "Parent folder"
    ASSERT_EQ(driver.app().menu_keys.open_menu, 3);
    driver.key(Key::Enter);
    EXPECT_EQ(AppDriver::popups(), 0);
    EXPECT_EQ(active_tab(driver.app()).location, std::filesystem::path(dir.path).parent_path().string());
}

// Enter in a menu closes it before its key comes up; the next Enter in a
// menu runs its row too, also after a dialog was opened and closed with
// Escape in between (each key here goes up a frame after it went down).
TEST(MenuBarKeyboard, EnterRunsARowEveryTimeAlsoAfterADialogClosedWithEscape) {
    test::SmallTree dir;
    const std::filesystem::path start = std::filesystem::path(dir.path) / "a" / "b";
    std::filesystem::create_directories(start);
    AppDriver driver(test::make_test_app(start.string()));
    driver.frames(2);
    // Alt, Right to Go, Enter on its first live row: Parent folder, then
    // Back, then Forward.
    auto go_by_keys = [&] {
        driver.alt_tap();
        for (int i = 0; i < 3; ++i) driver.key(Key::Right);
        ASSERT_EQ(driver.app().menu_keys.open_menu, 3);
        driver.key(Key::Enter);
        EXPECT_EQ(AppDriver::popups(), 0);
    };
    go_by_keys();
    EXPECT_EQ(active_tab(driver.app()).location, (std::filesystem::path(dir.path) / "a").string());
    driver.key(Key::F7);
    ASSERT_TRUE(dialog_open(driver.app().dialog));
    driver.key(Key::Escape);
    ASSERT_FALSE(dialog_open(driver.app().dialog));
    go_by_keys();
    EXPECT_EQ(active_tab(driver.app()).location, start.string()) << "the second Enter in a menu ran nothing";
    go_by_keys();
    EXPECT_EQ(active_tab(driver.app()).location, (std::filesystem::path(dir.path) / "a").string());
}

// Keys typed faster than the menus open, one a frame: none of them slips
// through to the panes while one menu closes and the next one opens.
TEST(MenuBarKeyboard, FastTypingWalksOnWithoutLosingKeys) {
    test::SmallTree dir;
    AppDriver driver(test::make_test_app(dir.path));
    driver.frames(2);
    Panel& tab = active_tab_mut(driver.app());
    set_cursor(tab, 0);
    driver.alt_tap();
    for (int i = 0; i < 3; ++i) driver.key_in_one_frame(Key::Right);
    driver.frames(4);
    EXPECT_EQ(driver.app().menu_keys.open_menu, 3) << "three steps to the right reach Go";
    EXPECT_EQ(tab.cursor, 0u);
    driver.key(Key::Escape);
    EXPECT_EQ(AppDriver::popups(), 0);
}

TEST(MenuBarKeyboard, AltWithAnotherKeyOrInADialogOpensNothing) {
    MenuKeyboard keys;
    InputFrame input;
    Modifiers alt;
    alt.alt = true;
    add_key_event(input, KeyEvent{Key::AltLeft, Key::AltLeft, true, false, alt});
    add_key_event(input, KeyEvent{Key::F5, Key::F5, true, false, alt});
    add_key_event(input, KeyEvent{Key::F5, Key::F5, false, false, alt});
    add_key_event(input, KeyEvent{Key::AltLeft, Key::AltLeft, false, false, {}});
    menu_keyboard_step(keys, input, false);
    EXPECT_EQ(keys.open_request, -1) << "Alt+F5";

    input.events.clear();
    add_key_event(input, KeyEvent{Key::AltLeft, Key::AltLeft, true, false, alt});
    add_key_event(input, KeyEvent{Key::AltLeft, Key::AltLeft, false, false, {}});
    menu_keyboard_step(keys, input, true);
    EXPECT_EQ(keys.open_request, -1) << "blocked by a dialog";
    menu_keyboard_step(keys, input, false);
    EXPECT_EQ(keys.open_request, 0);
}

// A menu taller than the window scrolls from its second frame on.
TEST(MenuFrame, TallMenusScrollInsideTheWindow) {
    EXPECT_EQ(menu_frame_limit(860), 836);
    EXPECT_EQ(menu_frame_limit(100), 120);

    testing::Gui gui;
    ImGui::GetIO().DisplaySize = ImVec2(800, 300);
    float content = 400;
    ImGuiWindow* popup = nullptr;
    auto draw = [&] {
        if (ImGui::GetFrameCount() <= 2) ImGui::OpenPopup("tall");
        if (ImGui::BeginPopup("tall")) {
            popup = ImGui::GetCurrentWindow();
            {
                MenuStyle style(200);
                menu_frame([&] { ImGui::Dummy(ImVec2(100, content)); });
            }
            ImGui::EndPopup();
        }
    };
    gui.frame(draw);
    gui.frame(draw);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->DC.ChildWindows.empty()) << "scrolls from the second frame";
    for (int i = 0; i < 3; ++i) gui.frame(draw);
    EXPECT_LE(popup->Size.y, menu_frame_limit(300) + 2 * ImGui::GetStyle().WindowPadding.y + 1);

    // Exactly the limit fits: drawn directly again.
    content = menu_frame_limit(300);
    for (int i = 0; i < 3; ++i) gui.frame(draw);
    EXPECT_TRUE(popup->DC.ChildWindows.empty());
}

TEST(MenuRowsHelpers, ChoiceRowReplacesTheSlot) {
    testing::Gui gui;
    Command slot(C::Refresh);
    ImVec2 row_min;
    auto draw = [&] {
        if (ImGui::GetFrameCount() <= 1) ImGui::OpenPopup("drive");
        if (ImGui::BeginPopup("drive")) {
            row_min = ImGui::GetCursorScreenPos();
            menu_choice_item(slot, IconKind::None, "Open", Command::with_path(C::Navigate, "/media/usb"));
            ImGui::EndPopup();
        }
    };
    gui.frames(3, draw);
    gui.click(row_min.x + 40, row_min.y + 14);
    gui.frames(3, draw);
    EXPECT_EQ(slot, Command::with_path(C::Navigate, "/media/usb"));
    EXPECT_EQ(GImGui->OpenPopupStack.Size, 0) << "the row closed its menu";
}

}  // namespace
}  // namespace varnwick
