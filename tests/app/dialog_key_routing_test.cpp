// Keys pressed in the frames a dialog opens and closes, through the main
// loop's raw input step: they belong to the dialog or to nobody, never to
// the panes behind it (Backspace there goes up a folder, F2 renames).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "core/panel.hpp"
#include "core/shortcut_table.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;

KeyEvent key_event(Key k, bool pressed, bool ctrl = false) {
    KeyEvent e{k, k, pressed, false, {}};
    e.mods.ctrl = e.mods.command = ctrl;
    return e;
}

void tap(InputFrame& in, Key k, bool ctrl = false) {
    add_key_event(in, key_event(k, true, ctrl));
    add_key_event(in, key_event(k, false, ctrl));
}

// One frame's input: 'M' is Ctrl+M, 'E' Escape, 'B' Backspace, '[' and ']'
// the press and the release of Ctrl+M alone, '.' nothing.
void type_frame(InputFrame& in, std::string_view plan) {
    for (char c : plan) {
        switch (c) {
            case 'M': tap(in, Key::M, true); break;
            case '[': add_key_event(in, key_event(Key::M, true, true)); break;
            case ']': add_key_event(in, key_event(Key::M, false, true)); break;
            case 'E': tap(in, Key::Escape); break;
            case 'B': tap(in, Key::Backspace); break;
            default: break;
        }
    }
}

struct DialogKeyRouting : ::testing::Test {
    test::TempFolder scratch_{"key-routing"};
    std::string work;
    std::unique_ptr<AppDriver> driver;
    void SetUp() override {
        set_language(Language::English);
        work = scratch_.path() + "/work";
        fs::create_directory(work);
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) std::ofstream(work + "/" + n) << n;
        driver = std::make_unique<AppDriver>(test::make_test_app(work));
        driver->frames(2);
    }
    void TearDown() override { driver.reset(); }
    App& app() { return driver->app(); }
    void mark_all() {
        Panel& tab = active_tab_mut(app());
        for (std::size_t i = 0; i < tab.entries.size(); ++i)
            if (!tab.entries[i].is_parent) tab.selection.set(tab.entries.store(), i, true);
    }
};

TEST_F(DialogKeyRouting, BackspaceAroundTheMultiRenameDialogNeverReachesThePanes) {
    struct Case {
        const char* what;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"with the opener", {"MBBB"}},
        {"the frame after the opener", {"M", "BBB"}},
        {"release with the keys", {"[", "]BBB"}},
        {"one per frame", {"M", "B", "B", "B"}},
        {"two frames later", {"M", ".", "BBB"}},
        {"with Escape", {"M", "..", "EB"}},
        {"with Escape and the frame after", {"M", "..", "EB", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::settle_listings(app());
        mark_all();
        driver->frames(2);
        bool opened = false;
        for (std::size_t f = 0; f < c.frames.size() + 6; ++f) {
            if (f < c.frames.size()) type_frame(driver->input(), c.frames[f]);
            driver->frame();
            opened |= dialog_open(app().dialog);
            EXPECT_EQ(active_tab(app()).location, work) << "frame " << f;
        }
        EXPECT_TRUE(opened);
        app().dialog = std::monostate{};
        driver->frames(2);
    }
}

// Escape keeps the marks: the dialog opens again on them, each time with
// the keys typed around its opening and closing kept from the panes.
TEST_F(DialogKeyRouting, TheDialogOpensAgainOnTheKeptMarks) {
    test::settle_listings(app());
    mark_all();
    driver->frames(2);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const char* plan : {"MB", "B", ".", "EB"}) {
            type_frame(driver->input(), plan);
            driver->frame();
            if (plan[0] == 'M') {
                EXPECT_TRUE(dialog_open(app().dialog));
            }
        }
        // Escape reaches the dialog after the BackSpaces typed before it,
        // each in a frame of its own.
        driver->frames(4);
        EXPECT_FALSE(dialog_open(app().dialog));
        EXPECT_EQ(active_tab(app()).location, work);
    }
}

// The quick filter's regex switch follows the chord the user gave it, and
// the chord never reaches the panes behind the dialog.
TEST_F(DialogKeyRouting, TheQuickFilterFlipsRegexOnTheCurrentChord) {
    struct Scope {
        ~Scope() { set_shortcut_table(default_shortcuts()); }
    } restore;
    auto alt_tap = [&](Key k) {
        KeyEvent e{k, k, true, false, {}};
        e.mods.alt = true;
        add_key_event(driver->input(), e);
        e.pressed = false;
        add_key_event(driver->input(), e);
        driver->frame();
        driver->frame();
    };
    struct Case {
        const char* what;
        HotkeyOverrides overrides;
        Key flips;
        Key does_not;
    };
    const Case cases[] = {{"default", {}, Key::R, Key::G}, {"remapped", {{"toggle_regex", "Alt+G"}}, Key::G, Key::R}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_shortcut_table(build_shortcut_table(c.overrides));
        tap(driver->input(), Key::F, true);
        driver->frames(3);
        ASSERT_TRUE(std::holds_alternative<FilterDialog>(app().dialog));
        const bool before = app().settings.regex;
        alt_tap(c.does_not);
        EXPECT_EQ(app().settings.regex, before);
        alt_tap(c.flips);
        EXPECT_EQ(app().settings.regex, !before);
        alt_tap(c.flips);
        EXPECT_EQ(app().settings.regex, before);
        EXPECT_TRUE(std::holds_alternative<FilterDialog>(app().dialog));
        EXPECT_EQ(active_tab(app()).location, work);
        app().dialog = std::monostate{};
        driver->frames(2);
    }
}

}  // namespace
}  // namespace varnwick
