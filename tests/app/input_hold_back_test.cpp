// Keys typed faster than frames are drawn: a shortcut that opens a dialog and
// the keys typed right after it arrive in one frame's input, and those keys
// belong to the dialog, not to the panes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app/input/shortcut_dispatch.hpp"
#include "core/panel.hpp"
#include "menus_harness.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::AppDriver;

KeyEvent key_event(Key k, bool pressed, bool shift = false) {
    KeyEvent e{k, k, pressed, false, {}};
    e.mods.shift = shift;
    return e;
}

// A key pressed and released, with the text it typed, all in one batch.
void tap(InputFrame& in, Key k, std::string_view text = {}) {
    add_key_event(in, key_event(k, true));
    if (!text.empty()) in.events.emplace_back(TextEvent{std::string(text)});
    add_key_event(in, key_event(k, false));
}

TEST(HoldBack, EverythingAfterTheFirstCommandWaitsWithItsOrder) {
    InputFrame in;
    tap(in, Key::A, "a");  // no command: stays
    tap(in, Key::F7);
    tap(in, Key::B, "b");
    tap(in, Key::F8);
    hold_back_after_first_command(in, DispatchContext{});
    ASSERT_EQ(in.events.size(), 4u);
    EXPECT_EQ(std::get<KeyEvent>(in.events[3]).key, Key::F7);
    ASSERT_EQ(in.later.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<KeyEvent>(in.later[0])) << "F7's release waits too";
    EXPECT_EQ(std::get<TextEvent>(in.later[2]).text, "b");

    // A frame passes without them (a new dialog's field takes keys only from
    // the second frame on); newer events wait behind them; then they come.
    EXPECT_TRUE(in.next_frame());
    EXPECT_TRUE(in.events.empty());
    tap(in, Key::C, "c");
    EXPECT_TRUE(in.hold_behind_later());
    EXPECT_EQ(in.later.size(), 9u);
    EXPECT_TRUE(in.next_frame());
    EXPECT_TRUE(in.later.empty());
    // They hold back again after F8.
    hold_back_after_first_command(in, DispatchContext{});
    EXPECT_EQ(in.events.size(), 5u);
    EXPECT_EQ(in.later.size(), 4u);

    // A command key keeps the text it typed itself.
    InputFrame space;
    tap(space, Key::Space, " ");
    hold_back_after_first_command(space, DispatchContext{});
    EXPECT_EQ(space.events.size(), 2u);
    EXPECT_EQ(space.later.size(), 1u);
}

struct FastTyping : ::testing::Test {
    test::TempFolder scratch_{"fast-typing"};
    std::string dir;
    std::unique_ptr<AppDriver> driver;
    void SetUp() override {
        set_language(Language::English);
        dir = scratch_.path();
        std::ofstream(dir + "/report.final.txt") << "x";
        for (const char* n : {"b1", "b2", "b3"}) fs::create_directory(dir + "/" + n);
        driver = std::make_unique<AppDriver>(test::make_test_app(dir));
        driver->frames(2);
    }
    void TearDown() override { driver.reset(); }
    App& app() { return driver->app(); }
    // One batch: the opening key, the name's text, Enter; then a few frames.
    void type_into(Key opener, const std::string& text) {
        InputFrame& in = driver->input();
        tap(in, opener);
        in.events.emplace_back(TextEvent{text});
        tap(in, Key::Enter);
        driver->frames(6);
    }
};

TEST_F(FastTyping, DialogsTakeTheKeysTypedRightAfterTheirShortcut) {
    for (const std::string name : {"Жёлтая папка", "notes 🎵", "x"}) {
        type_into(Key::F7, name);
        if (auto* d = std::get_if<InputDialog>(&app().dialog)) ADD_FAILURE() << "still open with " << d->text;
        EXPECT_FALSE(dialog_open(app().dialog));
        EXPECT_TRUE(fs::is_directory(dir + "/" + name)) << name;
    }
    EXPECT_FALSE(fs::exists(dir + "/New folder"));

    test::settle_listings(app());
    panel_focus_name(active_tab_mut(app()), "report.final.txt");
    driver->frames(1);
    type_into(Key::F2, "отчёт 📄");
    EXPECT_TRUE(fs::exists(dir + "/отчёт 📄.txt"));
    EXPECT_FALSE(fs::exists(dir + "/report.final.txt"));
}

TEST_F(FastTyping, KeysOfTheNextBatchWaitForTheNewDialogsField) {
    tap(driver->input(), Key::F7);
    driver->frames(1);
    driver->input().events.emplace_back(TextEvent{"второй 🎵"});
    driver->frames(1);
    tap(driver->input(), Key::Enter);
    driver->frames(4);
    EXPECT_TRUE(fs::is_directory(dir + "/второй 🎵"));
}

// The key a character comes from, as the window system reports it.
Key key_of_char(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    if (c >= '0' && c <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (c - '0'));
    if (c == ' ') return Key::Space;
    return Key::Period;
}

// How a burst of typing falls into frames on a machine that draws slowly:
// each string is one frame's input, where '^' is the key that opens the
// dialog pressed and released, '[' and ']' its press and its release alone,
// '\n' is Enter, '_' is Down and every other character is typed as
// its key press, its text and its release. An empty string is a frame in
// which nothing arrived.
struct Split {
    const char* what;
    std::vector<std::string> frames;
};

const Split kSplits[] = {
    {"all in one frame", {"^Fast folder 1\n"}},
    {"opener alone, the text in the next frame", {"^", "Fast folder 1", "\n"}},
    {"opener alone, the text two frames later", {"^", "", "Fast folder 1", "\n"}},
    {"opener's release with the text", {"[", "]Fast folder 1\n"}},
    {"opener's release alone, the text after it", {"[", "]", "Fast folder 1", "\n"}},
    {"opener's release with part of the text", {"[", "]Fas", "t folder 1", "\n"}},
    {"opener with part of the text, the rest next", {"^Fas", "t folder 1", "\n"}},
    {"opener with part of the text, the rest two frames later", {"^Fas", "", "t folder 1\n"}},
    {"the text over three frames, Enter with the last character", {"[", "]Fa", "st fol", "der 1\n"}},
    {"one character per frame", {"[", "]", "F", "a", "s", "t", " ", "f", "o", "l", "d", "e", "r", " ", "1", "\n"}},
    {"Enter alone after the text", {"[", "]Fast folder 1", "", "\n"}},
    {"a cursor key before the opener stays with the pane", {"_^Fast folder 1\n"}},
    {"a cursor key in the frame before", {"_", "[", "]Fast folder 1", "\n"}},
};

void type_frame(InputFrame& in, std::string_view plan, Key opener) {
    for (char c : plan) {
        if (c == '^') {
            tap(in, opener);
        } else if (c == '[' || c == ']') {
            add_key_event(in, key_event(opener, c == '['));
        } else if (c == '\n') {
            tap(in, Key::Enter);
        } else if (c == '_') {
            tap(in, Key::Down);
        } else {
            tap(in, key_of_char(c), std::string(1, c));
        }
    }
}

TEST_F(FastTyping, TypingSplitOverFramesReachesTheDialogInOrder) {
    test::settle_listings(app());
    for (const Split& split : kSplits) {
        SCOPED_TRACE(split.what);
        panel_focus_name(active_tab_mut(app()), "b1");
        driver->frames(2);
        const auto start = active_tab(app()).cursor;
        std::optional<std::size_t> cursor_at_open;
        std::size_t frame = 0;
        for (; frame < split.frames.size() + 6; ++frame) {
            if (frame < split.frames.size()) type_frame(driver->input(), split.frames[frame], Key::F7);
            driver->frame();
            if (!cursor_at_open && dialog_open(app().dialog)) cursor_at_open = active_tab(app()).cursor;
        }
        if (auto* d = std::get_if<InputDialog>(&app().dialog)) {
            ADD_FAILURE() << "still open with '" << d->text << "'";
            app().dialog = std::monostate{};
            driver->frames(2);
        }
        EXPECT_TRUE(fs::is_directory(dir + "/Fast folder 1"));
        EXPECT_FALSE(fs::exists(dir + "/New folder"));
        const bool moved = split.frames.front().starts_with('_');
        EXPECT_EQ(cursor_at_open, start + (moved ? 1 : 0)) << "the keys before the opener did not stay with the pane";
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename();
            if (name != "report.final.txt" && !name.starts_with("b")) fs::remove_all(entry.path());
        }
        test::settle_listings(app());
        driver->frames(2);
    }
}

// The other name dialogs take the keyboard the same way: the splits that
// lost the text, with the new file dialog.
TEST_F(FastTyping, NewFileTakesTypingSplitOverFrames) {
    struct Opener {
        Key key;
        const char* made;  // from typing "Fast folder 1"
        const char* gone;  // what must not be left
    };
    const Opener openers[] = {
        {Key::F9, "Fast folder 1", "New file.txt"},
    };
    for (const Opener& opener : openers) {
        for (const Split& split : kSplits) {
            if (split.frames.front().starts_with('_')) continue;
            SCOPED_TRACE(std::string(split.what) + " / " + opener.made);
            std::ofstream(dir + "/report.final.txt") << "x";
            test::settle_listings(app());
            panel_focus_name(active_tab_mut(app()), "report.final.txt");
            driver->frames(2);
            for (std::size_t frame = 0; frame < split.frames.size() + 6; ++frame) {
                if (frame < split.frames.size()) type_frame(driver->input(), split.frames[frame], opener.key);
                driver->frame();
            }
            if (auto* d = std::get_if<InputDialog>(&app().dialog)) {
                ADD_FAILURE() << "still open with '" << d->text << "'";
                app().dialog = std::monostate{};
                driver->frames(2);
            }
            EXPECT_TRUE(fs::exists(dir + "/" + opener.made));
            EXPECT_FALSE(fs::exists(dir + "/" + opener.gone));
            fs::remove(dir + "/" + opener.made);
        }
    }
}

TEST_F(FastTyping, EveryCursorKeyOfABatchMoves) {
    test::settle_listings(app());
    Panel& tab = active_tab_mut(app());
    panel_focus_name(tab, "b1");
    driver->frames(1);
    const auto start = tab.cursor;
    tap(driver->input(), Key::Down);
    tap(driver->input(), Key::Down);
    driver->frames(3);
    EXPECT_EQ(active_tab(app()).cursor, start + 2);
}

// The toolkit sees only whether a key is down in a frame: presses of one key
// typed faster than frames are drawn, and keys mixed with text in one frame,
// must still each edit the field once, in the order they were typed. Each
// string is one frame's input: 'B' is BackSpace pressed and released, '('
// and ')' its press and its release alone, '<' Left pressed and released,
// every other character is typed as a key press, its text and its release.
TEST_F(FastTyping, EveryEditingKeyOfABatchEditsTheFieldInOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> frames;
        const char* left;
    };
    const Case cases[] = {
        {"three BackSpaces in one frame", {"[N]", "BBB"}, ""},
        {"three BackSpaces after text in one frame", {"[N]abcBBB"}, "[N]"},
        {"Cyrillic and emoji, BackSpaces in one frame", {"Жёлтый 🎵", "BBB"}, "Жёлты"},
        {"press-release, then press in the next frame", {"abcd", "B", "B"}, "ab"},
        {"press, then release and press in the next frame", {"abcd", "(", ")B"}, "ab"},
        {"each BackSpace in its own frame right after the last", {"Ёжик🦔", "B", "B", "B"}, "Ёж"},
        {"text, BackSpace, text in one frame", {"abBвг🎵"}, "aвг🎵"},
        {"text, BackSpaces, text, BackSpace in one frame", {"папка🎵BBиB"}, "папк"},
        {"BackSpace, text, BackSpace, text over two frames", {"xyz", "BЯBя"}, "xyя"},
        {"a cursor key between text in one frame", {"ab<Ж"}, "aЖb"},
    };
    auto type = [&](std::string_view plan) {
        InputFrame& in = driver->input();
        for (std::size_t i = 0; i < plan.size();) {
            const char c = plan[i];
            if (c == 'B') {
                tap(in, Key::Backspace);
            } else if (c == '(' || c == ')') {
                add_key_event(in, key_event(Key::Backspace, c == '('));
            } else if (c == '<') {
                tap(in, Key::Left);
            } else {
                std::size_t n = 1;
                while (i + n < plan.size() && (static_cast<unsigned char>(plan[i + n]) & 0xC0) == 0x80) ++n;
                tap(in, n == 1 ? key_of_char(c) : Key::Period, plan.substr(i, n));
                i += n;
                continue;
            }
            ++i;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tap(driver->input(), Key::F7);
        driver->frames(4);
        auto* dialog = std::get_if<InputDialog>(&app().dialog);
        ASSERT_NE(dialog, nullptr);
        for (const std::string& plan : c.frames) {
            type(plan);
            driver->frame();
        }
        driver->frames(12);
        dialog = std::get_if<InputDialog>(&app().dialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text, c.left);
        app().dialog = std::monostate{};
        driver->frames(2);
    }
}

}  // namespace
}  // namespace varnwick
