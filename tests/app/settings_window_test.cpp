// The settings window driven as a user does, through the main loop's input
// step and the program's frame: controls clicked where they are drawn, keys
// pressed, and the settings file read back after each change.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/language.hpp"
#include "app/settings/help_window.hpp"
#include "app/settings/settings_window.hpp"
#include "app/theme.hpp"
#include "core/panel.hpp"
#include "core/shortcut_table.hpp"
#include "domain/shortcut_editor.hpp"
#include "drawn_text.hpp"
#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;

class SettingsWindowTest : public ::testing::Test {
protected:
    test::TempFolder scratch_{"settings-window"};
    std::unique_ptr<AppDriver> driver;

    void SetUp() override {
        set_language(Language::English);
        set_shortcut_table(default_shortcuts());
        auto app = test::make_test_app(scratch_.path());
        if (auto path = settings_file_path()) fs::remove(*path);
        driver = std::make_unique<AppDriver>(std::move(app));
        driver->frames(2);
    }
    void TearDown() override {
        driver.reset();
        set_language(Language::English);
        set_shortcut_table(default_shortcuts());
    }

    App& app() { return driver->app(); }
    SettingsDialog* dialog() { return std::get_if<SettingsDialog>(&app().dialog); }

    void open(SettingsSection section) {
        open_settings_dialog(app(), section);
        driver->frames(30);  // the opening animation settles
    }
    ImVec2 centre_of(std::string_view control) {
        auto rect = settings_control_rect(control);
        EXPECT_TRUE(rect) << control;
        if (!rect) return ImVec2(-100, -100);
        return ImVec2((rect->first.x + rect->second.x) / 2, (rect->first.y + rect->second.y) / 2);
    }
    // Checkboxes sense their label too: the box itself is at the left end.
    ImVec2 left_of(std::string_view control) {
        reveal(control);
        auto rect = settings_control_rect(control);
        EXPECT_TRUE(rect) << control;
        if (!rect) return ImVec2(-100, -100);
        return ImVec2(rect->first.x + 8, (rect->first.y + rect->second.y) / 2);
    }
    void click(std::string_view control) {
        reveal(control);
        driver->click(centre_of(control));
    }
    // The page scrolls: the wheel over it until the control is in sight.
    void reveal(std::string_view control) {
        for (int i = 0; i < 60; ++i) {
            auto rect = settings_control_rect(control);
            const ImGuiWindow* page = nullptr;
            for (const ImGuiWindow* w : GImGui->Windows)
                if (w->WasActive && std::string_view(w->Name).find("settings-content") != std::string_view::npos)
                    page = w;
            if (!rect || page == nullptr) return;
            const ImRect seen = page->InnerClipRect;
            if (rect->first.y >= seen.Min.y && rect->second.y <= seen.Max.y) return;
            const ImVec2 c = seen.GetCenter();
            driver->input().events.emplace_back(PointerMoveEvent{c.x, c.y});
            driver->input().pointer = PointerPos{c.x, c.y};
            driver->input().events.emplace_back(WheelEvent{0, rect->second.y > seen.Max.y ? -1.0f : 1.0f});
            driver->frames(2);
        }
    }
    // What the settings file holds now.
    Settings saved() {
        app().settings_saver->wait_idle();
        auto path = settings_file_path();
        EXPECT_TRUE(path);
        auto read = read_settings_file(*path);
        EXPECT_TRUE(read.ok());
        if (!read.ok() || !*read) return Settings{};
        return (*read)->settings;
    }
    bool file_exists() {
        app().settings_saver->wait_idle();
        return fs::exists(*settings_file_path());
    }
};

// Every checkbox of every page: one click flips its field, the panes see it
// at once where they depend on it, and the file holds the new value.
TEST_F(SettingsWindowTest, EveryCheckboxChangesItsFieldAndIsSaved) {
    struct Case {
        SettingsSection section;
        const char* control;
        bool Settings::*field;
    };
    const Case cases[] = {
        {SettingsSection::ViewAndFiles, "show_hidden", &Settings::show_hidden},
        {SettingsSection::ViewAndFiles, "associated_icons", &Settings::associated_icons},
        {SettingsSection::ViewAndFiles, "dual", &Settings::dual},
        {SettingsSection::ViewAndFiles, "restore_session", &Settings::restore_session},
        {SettingsSection::ViewAndFiles, "multi_instance", &Settings::multi_instance},
        {SettingsSection::ViewAndFiles, "tray_icon", &Settings::tray_icon},
        {SettingsSection::ViewAndFiles, "close_to_tray", &Settings::close_to_tray},
        {SettingsSection::Search, "regex", &Settings::regex},
        {SettingsSection::Search, "case_sensitive", &Settings::case_sensitive},
        {SettingsSection::Favorites, "sidebar_labels", &Settings::sidebar_labels},
        {SettingsSection::Favorites, "show_drives", &Settings::show_drives},
    };
    open(SettingsSection::ViewAndFiles);
    EXPECT_FALSE(file_exists()) << "opening the window writes nothing";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        dialog()->section = static_cast<int>(c.section);
        driver->frames(2);
        const bool before = app().settings.*(c.field);
        driver->click(left_of(c.control));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(app().settings.*(c.field), !before);
        EXPECT_EQ(saved().*(c.field), !before);
    }
    for (const auto& pane : app().panes) {
        for (const Panel& tab : pane.tabs) {
            EXPECT_TRUE(tab.show_hidden);
            EXPECT_TRUE(tab.filter_regex);
            EXPECT_TRUE(tab.filter_case_sensitive);
        }
    }
}

TEST_F(SettingsWindowTest, LanguageSwitchesTextsAndFavouritesAtOnce) {
    app().settings.places = default_places(current_language());
    open(SettingsSection::ViewAndFiles);
    click("language");
    click("language-russian");
    EXPECT_EQ(app().settings.language, Language::Russian);
    EXPECT_FALSE(is_english());
    EXPECT_EQ(tr(settings_section_title(SettingsSection::ViewAndFiles)), "Вид и файлы");
    ASSERT_FALSE(app().settings.places.empty());
    EXPECT_EQ(app().settings.places.front().name, "Этот компьютер");
    EXPECT_EQ(saved().language, Language::Russian);
    // The Russian search finds by Russian words only.
    dialog()->search = "трей";
    driver->frames(2);
    EXPECT_TRUE(settings_control_rect("section/0"));
    EXPECT_FALSE(settings_control_rect("section/1"));
    dialog()->search = "tray";
    driver->frames(2);
    EXPECT_FALSE(settings_control_rect("section/0"));
    dialog()->search.clear();
    driver->frames(2);
    click("language");
    click("language-english");
    EXPECT_TRUE(is_english());
    EXPECT_EQ(app().settings.places.front().name, "This PC");
}

// The note over the update address says what the check does: it asks for
// the latest release and opens its page; nothing is downloaded or installed.
TEST_F(SettingsWindowTest, UpdatesNoteSaysTheCheckOpensTheReleasePage) {
    open(SettingsSection::ViewAndFiles);
    reveal("update_url");
    driver->frames(2);
    const std::string shown = test::drawn_text();
    EXPECT_NE(shown.find(test::without_blanks(
                  "Help → Check for updates asks for the latest release and opens its page when it is newer.")),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("installer"), std::string::npos) << shown;
}

TEST_F(SettingsWindowTest, SearchShowsMatchingSectionsAndKeepsTheForcedOne) {
    open(SettingsSection::ViewAndFiles);
    struct Case {
        const char* typed;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"tray", {0}}, {"regex", {2}}, {" Theme ", {1}}, {"ctrl+k", {4}}, {"xyz", {}}, {"", {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog()->search = c.typed;
        driver->frames(2);
        std::vector<int> shown;
        for (int s = 0; s < 5; ++s)
            if (settings_control_rect("section/" + std::to_string(s))) shown.push_back(s);
        EXPECT_EQ(shown, c.shown);
    }
    // "ctrl+k" moved the window to the keyboard page; "xyz" left it there.
    EXPECT_EQ(dialog()->section, 4);
}

// A slider held for many frames: the theme follows every frame, the file is
// written once, when the slider is let go.
TEST_F(SettingsWindowTest, DraggedSliderAppliesLiveAndSavesOnceAtTheEnd) {
    open(SettingsSection::Appearance);
    auto rect = settings_control_rect("rounding");
    ASSERT_TRUE(rect);
    const float y = (rect->first.y + rect->second.y) / 2;
    const float x0 = rect->first.x + 4, x1 = rect->second.x - 4;
    InputFrame& in = driver->input();
    in.events.emplace_back(PointerMoveEvent{x1, y});
    in.pointer = PointerPos{x1, y};
    driver->frames(2);
    in.events.emplace_back(PointerButtonEvent{PointerButton::Primary, true, x1, y});
    driver->frame();
    for (int step = 1; step <= 10; ++step) {
        const float x = x1 - (x1 - x0) * step / 10.0f;
        in.events.emplace_back(PointerMoveEvent{x, y});
        in.pointer = PointerPos{x, y};
        driver->frame();
        EXPECT_EQ(theme_rounding(), app().settings.theme.rounding / 100.0f) << "the style follows at once";
        EXPECT_FALSE(file_exists()) << "nothing written while the slider is held, step " << step;
    }
    EXPECT_EQ(app().settings.theme.rounding, 0);
    in.events.emplace_back(PointerButtonEvent{PointerButton::Primary, false, x0, y});
    driver->frames(2);
    EXPECT_EQ(saved().theme.rounding, 0);
    click("rounding_reset");
    EXPECT_EQ(saved().theme.rounding, 100);
}

// The window closes (the program exits) while the slider is still held:
// the last value is not lost.
TEST_F(SettingsWindowTest, HeldChangeIsSavedAtExit) {
    open(SettingsSection::Appearance);
    auto rect = settings_control_rect("rounding");
    ASSERT_TRUE(rect);
    const float y = (rect->first.y + rect->second.y) / 2;
    InputFrame& in = driver->input();
    in.events.emplace_back(PointerMoveEvent{rect->second.x - 4, y});
    in.pointer = PointerPos{rect->second.x - 4, y};
    driver->frames(2);
    in.events.emplace_back(PointerButtonEvent{PointerButton::Primary, true, rect->second.x - 4, y});
    driver->frame();
    in.events.emplace_back(PointerMoveEvent{rect->first.x + 4, y});
    in.pointer = PointerPos{rect->first.x + 4, y};
    driver->frames(2);
    EXPECT_EQ(app().settings.theme.rounding, 0);
    EXPECT_FALSE(file_exists());
    app_on_exit(app());
    EXPECT_EQ(saved().theme.rounding, 0);
}

TEST_F(SettingsWindowTest, EditorCommandIsSavedWhenTheFieldIsLeft) {
    open(SettingsSection::ViewAndFiles);
    click("editor");
    driver->input().events.emplace_back(TextEvent{"nano %f"});
    driver->frames(2);
    EXPECT_EQ(app().settings.editor, "nano %f");
    EXPECT_FALSE(file_exists()) << "saved when typing ends, not per key";
    click("section/1");
    EXPECT_EQ(saved().editor, "nano %f");
}

TEST_F(SettingsWindowTest, DuplicateFolderNameIsTakenOverOnlyWhenValid) {
    open(SettingsSection::Search);
    click("duplicate_name");
    driver->input().events.emplace_back(TextEvent{"Копии."});
    driver->frames(2);
    EXPECT_EQ(app().settings.duplicate_folder_name, "Duplicates");
    // Invalid (ends with a dot): Done does nothing, another page restores it.
    click("done");
    ASSERT_NE(dialog(), nullptr);
    click("section/0");
    EXPECT_EQ(dialog()->duplicate_folder_name, "Duplicates");
    EXPECT_EQ(app().settings.duplicate_folder_name, "Duplicates");
    click("section/2");
    click("duplicate_name");
    driver->input().events.emplace_back(TextEvent{"Копии"});
    driver->frames(2);
    click("done");
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(saved().duplicate_folder_name, "DuplicatesКопии");
}

TEST_F(SettingsWindowTest, FavouritesMoveAndRestoreAtOnce) {
    app().settings.places = {Place{"A", "/a", {}, {}}, Place{"B", "", {}, {}}, Place{"C", "/c", {}, {}}};
    open(SettingsSection::Favorites);
    click("place_down");
    click("place_down");
    EXPECT_EQ(app().settings.places[2].name, "A");
    EXPECT_EQ(saved().places[2].name, "A");
    // The last row is selected: Down is disabled, Up moves it back one place.
    click("place_down");
    EXPECT_EQ(app().settings.places[2].name, "A");
    click("place_up");
    EXPECT_EQ(app().settings.places[1].name, "A");
    EXPECT_EQ(saved().places[1].name, "A");
    click("restore_favorites");
    EXPECT_EQ(app().settings.places, default_places(current_language()));
    EXPECT_EQ(saved().places, default_places(current_language()));
}

TEST_F(SettingsWindowTest, ImportOfABrokenFileKeepsTheSettings) {
    const std::string broken = scratch_.path() + "/broken.txt";
    std::ofstream(broken) << std::string("\x00\x01\x02garbage", 10);
    app().settings.show_hidden = true;
    const Settings before = app().settings;
    open(SettingsSection::ViewAndFiles);
    click("import");
    auto* d = dialog();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->picker);
    ASSERT_TRUE(d->picker->open_folder(scratch_.path()));
    d->picker->set_file_name("broken.txt");
    driver->frames(30);
    // Open, the rightmost button at the foot of the picker.
    const ImGuiWindow* picker = ImGui::FindWindowByName("picker");
    ASSERT_NE(picker, nullptr);
    driver->click(ImVec2(picker->Pos.x + picker->Size.x - 22 - 38, picker->Pos.y + picker->Size.y - 22 - 22));
    driver->frames(2);
    EXPECT_NE(dialog(), nullptr) << "the settings window stays";
    EXPECT_FALSE(dialog() && dialog()->picker);
    EXPECT_TRUE(app().toast.message.starts_with("Failed to load settings: ")) << app().toast.message;
    EXPECT_EQ(app().settings, before);
}

// The keyboard page: a chord recorded for a command works at once, is kept
// in the file, and the usual editing of chords goes through the page.
class ShortcutPageTest : public SettingsWindowTest {
protected:
    void press(Key k, Modifiers mods = {}) { driver->key(k, mods); }
    std::vector<KeyChord> chords(std::string_view key) { return shortcut_chords(key); }
};

TEST_F(ShortcutPageTest, RecordedChordConflictsAndIsReassigned) {
    open(SettingsSection::Shortcuts);
    click("shortcut-add/view");
    press(Key::F6);
    ASSERT_TRUE(settings_control_rect("shortcut-reassign")) << "F6 belongs to Move: the conflict box shows";
    click("shortcut-reassign");
    EXPECT_EQ(chords("view"), (std::vector<KeyChord>{chord(Key::F3), chord(Key::F6)}));
    EXPECT_TRUE(chords("move").empty());
    EXPECT_EQ(command_for_chord(chord(Key::F6)), Command(CommandId::View));
    EXPECT_EQ(saved().hotkeys, (HotkeyOverrides{{"move", ""}, {"view", "F3, F6"}}));

    // Cancel leaves both as they are.
    click("shortcut-add/copy");
    press(Key::F3);
    click("shortcut-conflict-cancel");
    EXPECT_EQ(chords("copy"), std::vector<KeyChord>{chord(Key::F5)});
    EXPECT_EQ(chords("view").front(), chord(Key::F3));

    // Reset of Move gives F6 back only through the conflict it raises.
    click("shortcut-reset/move");
    click("shortcut-reassign");
    EXPECT_EQ(chords("move"), std::vector<KeyChord>{chord(Key::F6)});
    EXPECT_EQ(chords("view"), std::vector<KeyChord>{chord(Key::F3)});
    EXPECT_TRUE(saved().hotkeys.empty());
}

TEST_F(ShortcutPageTest, FixedKeysAreRefusedAndEscapeOnlyEndsTheRecording) {
    open(SettingsSection::Shortcuts);
    click("shortcut-add/copy");
    press(Key::Enter);
    EXPECT_EQ(chords("copy"), std::vector<KeyChord>{chord(Key::F5)});
    click("shortcut-add/copy");
    press(Key::Escape);
    ASSERT_NE(dialog(), nullptr) << "Escape while recording does not close the window";
    EXPECT_EQ(chords("copy"), std::vector<KeyChord>{chord(Key::F5)});
    press(Key::Escape);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ShortcutPageTest, ChipsAreReplacedRemovedAndAllReset) {
    open(SettingsSection::Shortcuts);
    click("shortcut-chip/delete/0");
    Modifiers ctrl_shift;
    ctrl_shift.ctrl = ctrl_shift.command = ctrl_shift.shift = true;
    press(Key::Y, ctrl_shift);
    EXPECT_EQ(chords("delete"), (std::vector<KeyChord>{varnwick::ctrl_shift(Key::Y), chord(Key::Delete)}));
    click("shortcut-clear/delete");
    EXPECT_TRUE(chords("delete").empty());
    EXPECT_EQ(saved().hotkeys, (HotkeyOverrides{{"delete", ""}}));
    click("shortcuts-reset-all");
    click("shortcuts-reset-all-confirm");
    EXPECT_EQ(chords("delete"), (std::vector<KeyChord>{chord(Key::F8), chord(Key::Delete)}));
    EXPECT_TRUE(app().settings.hotkeys.empty());
    EXPECT_TRUE(saved().hotkeys.empty());
}

// The chord's key and the text it typed come in one batch, part of it held
// back for a later frame (as after a key that opened something): none of
// it reaches the toolkit, so no field can take the text.
TEST_F(ShortcutPageTest, TextOfTheRecordedKeyNeverReachesTheToolkit) {
    open(SettingsSection::Shortcuts);
    click("shortcut-add/copy");
    int characters = 0;
    driver->body = [&] {
        characters += ImGui::GetIO().InputQueueCharacters.Size;
        FrameInfo info;
        info.width = 1400;
        info.height = 860;
        info.input = &driver->input();
        app_update(app(), driver->window(), info);
    };
    InputFrame& in = driver->input();
    add_key_event(in, KeyEvent{Key::G, Key::G, true, false, {}});
    in.later.emplace_back(TextEvent{"g"});
    in.later.emplace_back(KeyEvent{Key::G, Key::G, false, false, {}});
    in.later.emplace_back(TextEvent{"h"});
    in.frames_before_later = 1;
    driver->frames(4);
    driver->body = nullptr;
    EXPECT_EQ(characters, 0);
    EXPECT_EQ(chords("copy"), (std::vector<KeyChord>{chord(Key::F5), chord(Key::G)}));
    EXPECT_TRUE(dialog()->search.empty());
}

// Recorded in the settings window, the new chord runs Copy at once and F1
// lists it.
TEST_F(ShortcutPageTest, NewChordRunsItsCommandAndIsListedInHelp) {
    open(SettingsSection::Shortcuts);
    click("shortcut-add/copy");
    Modifiers c;
    c.ctrl = c.command = true;
    press(Key::B, c);
    press(Key::Escape);
    ASSERT_EQ(dialog(), nullptr);
    bool listed = false;
    for (const ShortcutHelpRow& row : help_window_rows())
        if (row.label.text == "Copy to other pane") listed = row.keys == "F5 / Ctrl+B";
    EXPECT_TRUE(listed);
    // The menus show it at once.
    const std::vector<MenuRow> file_menu = file_menu_rows(MenuBarContext{});
    EXPECT_EQ(menu_row_hint(*find_row(file_menu, CommandId::Copy)), "F5 / Ctrl+B");
    InputFrame& in = driver->input();
    add_key_event(in, KeyEvent{Key::B, Key::B, true, false, c});
    app_raw_input(app(), in, RawKeyState{}, driver->window());
    EXPECT_EQ(app().shortcut_commands, std::vector<Command>{Command(CommandId::Copy)});
}

// F1 opens the help window and closes it again; its "Change shortcuts…"
// leads to the keyboard page of the settings window.
TEST_F(ShortcutPageTest, HelpKeyTogglesTheHelpWhichLeadsToTheEditor) {
    driver->key(Key::F1);
    driver->frames(30);
    ASSERT_TRUE(std::holds_alternative<HelpDialog>(app().dialog));
    driver->key(Key::F1);
    EXPECT_FALSE(dialog_open(app().dialog));

    driver->key(Key::F1);
    driver->frames(30);
    const ImGuiWindow* help = ImGui::FindWindowByName("help");
    ASSERT_NE(help, nullptr);
    // "Change shortcuts…" is the rightmost button of the foot.
    driver->click(ImVec2(help->Pos.x + help->Size.x - 22 - 60, help->Pos.y + help->Size.y - 22 - 22));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->section, static_cast<int>(SettingsSection::Shortcuts));
}

}  // namespace
}  // namespace varnwick
