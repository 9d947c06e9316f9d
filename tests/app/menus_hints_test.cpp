// Menu rows show the chords the shortcut table gives their commands now:
// after every command is bound to a chord of its own, each row whose command
// the table knows shows that chord and not the key it was built with.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "app/language.hpp"
#include "app/menus/main_menus.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/menus/popup_menus.hpp"
#include "core/shortcut_table.hpp"

namespace varnwick {
namespace {

// Every command gets Ctrl+Alt with a letter or digit of its own, so that no
// row can show its built-in hint by chance.
ShortcutTable table_with_fresh_chords() {
    // Holds 26 letters, 10 digits and F1 to F10. The index below wraps at 46, so entry 0 gets
    // Ctrl+Alt+A and an entry 46 would get it again.
    static constexpr std::array<Key, 46> kKeys{
        Key::A,    Key::B,    Key::C,    Key::D,    Key::E,    Key::F,    Key::G,    Key::H,    Key::I,    Key::J,
        Key::K,    Key::L,    Key::M,    Key::N,    Key::O,    Key::P,    Key::Q,    Key::R,    Key::S,    Key::T,
        Key::U,    Key::V,    Key::W,    Key::X,    Key::Y,    Key::Z,    Key::Num0, Key::Num1, Key::Num2, Key::Num3,
        Key::Num4, Key::Num5, Key::Num6, Key::Num7, Key::Num8, Key::Num9, Key::F1,   Key::F2,   Key::F3,   Key::F4,
        Key::F5,   Key::F6,   Key::F7,   Key::F8,   Key::F9,   Key::F10};
    // Starting from the defaults keeps the command of each entry; only the chord list at the same
    // index is replaced, and table_row_of relies on those two lists running in parallel.
    ShortcutTable table = default_shortcuts();
    for (std::size_t i = 0; i < table.chords.size(); ++i) table.chords[i] = {ctrl_alt(kKeys[i % kKeys.size()])};
    return table;
}

// Matches by id alone, so what a command carries (a path, a format) plays no part. A default-built
// id gives no match, which is how separators and rows without a command drop out of the checks.
std::optional<std::size_t> table_row_of(const ShortcutTable& table, const Command& command) {
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i)
        if (table.shortcuts[i].command.id() == command.id() && command.id() != CommandId{}) return i;
    return std::nullopt;
}

// The shortcut table is shared by the whole process, so TearDown puts the defaults back even after
// a failed assertion. English is set first because rows are looked up by their English labels.
class MenuHintsTest : public ::testing::Test {
protected:
    void SetUp() override { set_language(Language::English); }
    void TearDown() override { set_shortcut_table(default_shortcuts()); }
};

TEST_F(MenuHintsTest, RowsShowTheCurrentChordOfTheirCommand) {
    const ShortcutTable table = table_with_fresh_chords();
    set_shortcut_table(table);

    // These facts describe a busy local folder; sftp below makes the background menu include its
    // terminal row, so that row's hint is checked as well.
    MenuBarContext bar;
    bar.real_folder = bar.cursor_on_item = bar.has_targets = bar.has_parent = bar.dual = true;
    BackgroundMenuFacts background;
    background.sftp = true;
    struct Menu {
        const char* name;
        std::vector<MenuRow> rows;
    };
    const Menu menus[] = {
        {"File", file_menu_rows(bar)},
        {"Edit", edit_menu_rows(bar)},
        {"View", view_menu_rows(bar)},
        {"Go", go_menu_rows(bar)},
        {"Tools", tools_menu_rows(bar)},
        {"Help", help_menu_rows(bar)},
        {"pane background", pane_background_rows(background)},
        {"tab", tab_menu_rows(0, "/home/bob", 2)},
    };
    bool saw_regex = false, saw_tab_close = false;
    for (const Menu& menu : menus) {
        for (const MenuRow& row : menu.rows) {
            // A row that runs a command takes its hint from that command. Other kinds, such as the
            // regex toggle or the tab menu's answers, name the command they borrow a hint from in
            // hint_of.
            const Command& source = row.kind == MenuRowKind::Command ? row.command : row.hint_of;
            const auto index = table_row_of(table, source);
            if (!index) continue;
            EXPECT_EQ(menu_row_hint(row), chords_hint_text(table.chords[*index])) << menu.name << ": " << row.label;
            saw_regex = saw_regex || row.kind == MenuRowKind::FlipRegex;
            saw_tab_close = saw_tab_close || (row.kind == MenuRowKind::Answer && row.label == "Close tab");
        }
    }
    // The loop skips rows the table does not know, so it would also pass if these two rows lost
    // their hint_of. The flags make that a failure.
    EXPECT_TRUE(saw_regex) << "the Regular expressions row follows toggle_regex";
    EXPECT_TRUE(saw_tab_close) << "the tab menu's Close tab follows close_tab";

    FileMenuFacts file;
    file.name = "отчёт 📄.zip";
    file.os_name = "/tmp/отчёт 📄.zip";
    for (const ContextMenuItem& item : file_context_menu_items(file)) {
        const auto index = table_row_of(table, item.command);
        if (!index) continue;
        // The fallback "stale" differs from every expected Ctrl+Alt chord, so a lookup that fell
        // back to it would fail here.
        EXPECT_EQ(shortcut_hint(item.command, "stale"), chords_hint_text(table.chords[*index])) << item.label;
    }
}

TEST_F(MenuHintsTest, UnboundCommandShowsNoHintAndDefaultsComeBack) {
    ShortcutTable table = default_shortcuts();
    const std::size_t regex = *find_shortcut(table, "toggle_regex");
    const std::size_t close = *find_shortcut(table, "close_tab");
    // An empty chord list means unbound: the row must show nothing rather than its built-in Alt+R.
    table.chords[regex].clear();
    // Three chords are bound, but the hint expected below lists just the first two, joined by " /
    // ".
    table.chords[close] = {ctrl_shift(Key::W), ctrl_alt(Key::W), alt(Key::W)};
    set_shortcut_table(table);
    MenuBarContext bar;
    const std::vector<MenuRow> edit = edit_menu_rows(bar);
    const MenuRow* regex_row = find_row(edit, "Regular expressions");
    ASSERT_NE(regex_row, nullptr);
    EXPECT_EQ(menu_row_hint(*regex_row), "");
    EXPECT_EQ(menu_row_hint(tab_menu_rows(0, "/", 2).back()), "Ctrl+Shift+W / Ctrl+Alt+W");

    set_shortcut_table(default_shortcuts());
    // The row was built before the defaults came back and is not rebuilt, so this shows that the
    // hint is looked up when asked for, not stored at build time.
    EXPECT_EQ(menu_row_hint(*regex_row), "Alt+R");
    EXPECT_EQ(menu_row_hint(tab_menu_rows(0, "/", 2).back()), "Ctrl+W");
}

}  // namespace
}  // namespace varnwick
