/*
 * Checks the table that links commands to key chords, from its defaults through user overrides to
 * the lookups made on it. The table keeps two parallel lists, the shortcuts with their default
 * chords and the chords now in force, so one index from find_shortcut serves both. Overrides are a
 * map from settings key to chord text and hold only the differences from the defaults; building a
 * table from them and reading them back must agree. The later tests change chords directly in a
 * table and check that hints, key lookups and search follow the chords in force.
 */
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "domain/shortcuts.hpp"

using namespace varnwick;

namespace {

// The key must exist in the table, as the lookup is dereferenced without a check.
std::vector<KeyChord> chords_of(const ShortcutTable& t, std::string_view key) {
    return t.chords[*find_shortcut(t, key)];
}

}  // namespace

// The cases are compared by position, so a command added or moved in the table needs its row at
// the same place here. An empty chord text stands for a command without a default shortcut.
TEST(ShortcutTable, DefaultChordsOfEveryCommand) {
    struct Case {
        const char* key;
        CommandId id;
        const char* chords;
    };
    const Case cases[] = {
        {"view", CommandId::View, "F3"},
        {"edit", CommandId::Edit, "F4"},
        {"edit_builtin", CommandId::EditBuiltin, "Shift+F4"},
        {"rename", CommandId::Rename, "F2"},
        {"multi_rename", CommandId::MultiRename, "Ctrl+M"},
        {"copy", CommandId::Copy, "F5"},
        {"move", CommandId::Move, "F6"},
        {"mkdir", CommandId::NewFolder, "F7"},
        {"new_file", CommandId::NewFile, "F9"},
        {"delete", CommandId::Delete, "F8, Delete"},
        {"delete_permanent", CommandId::DeletePermanently, "Shift+F8, Shift+Delete"},
        {"undo", CommandId::Undo, "Ctrl+Z"},
        {"zip", CommandId::Zip, "Alt+F5"},
        {"unzip", CommandId::Unzip, "Alt+F6"},
        {"convert", CommandId::Convert, "Ctrl+Shift+E"},
        {"sizes", CommandId::CalculateFolderSizes, "Alt+Enter"},
        {"properties", CommandId::Properties, "Ctrl+Alt+Enter"},
        {"windows_menu", CommandId::WindowsMenu, "Shift+F10"},
        {"mark_all", CommandId::SelectAll, "Ctrl+A"},
        {"select_mask", CommandId::SelectByMask, "Ctrl+S"},
        {"unselect_mask", CommandId::DeselectByMask, "Ctrl+Shift+S"},
        {"invert_selection", CommandId::InvertSelection, "Ctrl+Shift+I"},
        {"back", CommandId::Back, "Alt+Left"},
        {"forward", CommandId::Forward, "Alt+Right"},
        {"go_up", CommandId::GoUp, "Alt+Up"},
        {"edit_path", CommandId::EditPath, "Ctrl+L"},
        {"new_tab", CommandId::NewTab, "Ctrl+T"},
        {"close_tab", CommandId::CloseTab, "Ctrl+W"},
        {"add_favorite", CommandId::AddFavorite, "Ctrl+D"},
        {"refresh", CommandId::Refresh, "Ctrl+R"},
        {"toggle_hidden", CommandId::ToggleHidden, "F11"},
        {"toggle_dual", CommandId::ToggleDual, "F12"},
        {"thumbnail_view", CommandId::ToggleThumbnails, "Ctrl+Shift+T"},
        {"quick_view", CommandId::ToggleQuickView, "Ctrl+Q"},
        {"queue", CommandId::ToggleQueue, "Ctrl+J"},
        {"focus_search", CommandId::FocusSearch, "Ctrl+F"},
        {"toggle_regex", CommandId::ToggleRegex, "Alt+R"},
        {"find_files", CommandId::FindFiles, "Alt+F7"},
        {"find_duplicates", CommandId::FindDuplicates, ""},
        {"terminal", CommandId::Terminal, "Ctrl+Shift+P"},
        {"connect", CommandId::Connect, "Ctrl+K"},
        {"explorer", CommandId::Explorer, ""},
        {"settings", CommandId::OpenSettings, ""},
        {"help", CommandId::Help, "F1"},
        {"quit", CommandId::Quit, "F10"},
    };
    const ShortcutTable t = default_shortcuts();
    // The loop below indexes both lists by the case number, so a wrong length has to end the test
    // first.
    ASSERT_EQ(t.shortcuts.size(), std::size(cases));
    ASSERT_EQ(t.chords.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Shortcut& s = t.shortcuts[i];
        EXPECT_EQ(s.settings_key, cases[i].key) << i;
        EXPECT_EQ(s.command.id(), cases[i].id) << cases[i].key;
        EXPECT_EQ(s.default_chords, parse_chord_list(cases[i].chords)) << cases[i].key;
        EXPECT_EQ(t.chords[i], s.default_chords) << cases[i].key;
        // A default must not be a key with a fixed meaning: such keys are dropped when an override
        // names them, so a user could not enter that default again.
        for (const KeyChord& c : s.default_chords) {
            EXPECT_FALSE(fixed_key_text(c)) << cases[i].key;
        }
    }
    // The id alone does not tell archive formats apart, so the zip command at index 12 is compared
    // whole.
    EXPECT_EQ(t.shortcuts[12].command, Command::zip(ArchiveFormat::Zip));
    // Untouched defaults give an empty map, and an empty map gives the defaults back.
    EXPECT_TRUE(shortcut_overrides(t).empty());
    EXPECT_TRUE(shortcut_overrides(build_shortcut_table({})).empty());
}

TEST(ShortcutTable, OverridesTakeChordsFromOtherCommands) {
    struct Case {
        HotkeyOverrides overrides;
        std::vector<std::pair<const char*, const char*>> expect;  // key, chords
    };
    // An override replaces the command's whole list and takes its chords from whichever command
    // has them by default: Ctrl+M on View leaves multi_rename with none. If two overrides claim
    // the same chord, neither gets it, and the default owner loses it too, as F4 shows. Fixed keys
    // and entries such as "Ctrl++" are dropped without bringing the default back, so Copy ends up
    // empty. Unknown command names are ignored.
    const Case cases[] = {
        {{{"delete", "F8"}}, {{"delete", "F8"}, {"delete_permanent", "Shift+F8, Shift+Delete"}}},
        {{{"view", "Ctrl+M"}}, {{"view", "Ctrl+M"}, {"multi_rename", ""}}},
        {{{"view", "F4"}, {"copy", "F4"}}, {{"view", ""}, {"copy", ""}, {"edit", ""}}},
        {{{"copy", ""}}, {{"copy", ""}}},
        {{{"copy", "Enter, Ctrl+C, Ctrl++"}}, {{"copy", ""}}},
        {{{"copy", "F5,Shift+F5 , F5"}}, {{"copy", "F5, Shift+F5, F5"}}},
        {{{"no_such_command", "F5"}}, {{"copy", "F5"}}},
        {{{"quit", "Alt+X, Ctrl+Shift+Q"}}, {{"quit", "Alt+X, Ctrl+Shift+Q"}}},
    };
    for (const auto& c : cases) {
        const ShortcutTable t = build_shortcut_table(c.overrides);
        for (const auto& [key, chords] : c.expect) {
            // The failure text uses the first override, so every case needs at least one.
            EXPECT_EQ(chords_of(t, key), parse_chord_list(chords)) << key << " after " << c.overrides.begin()->first;
        }
    }
}

// An empty chord list is saved as an empty text, not left out. If it were left out, Help would
// come back with F1 when the table is built again.
TEST(ShortcutTable, OverrideMapRoundTrip) {
    ShortcutTable t = default_shortcuts();
    t.chords[*find_shortcut(t, "go_up")] = {alt(Key::Up), ctrl(Key::Up)};
    t.chords[*find_shortcut(t, "help")] = {};
    const HotkeyOverrides map = shortcut_overrides(t);
    EXPECT_EQ(map, (HotkeyOverrides{{"go_up", "Alt+Up, Ctrl+Up"}, {"help", ""}}));
    EXPECT_EQ(build_shortcut_table(map).chords, t.chords);
}

// A key is fixed only in the exact combination. Ctrl+C is, while plain C and Ctrl+Shift+C are
// free; Enter is, while Shift+Enter is free. Shift with Down or Tab is listed as fixed too.
TEST(ShortcutTable, FixedKeys) {
    struct Case {
        KeyChord chord;
        bool fixed;
    };
    const Case cases[] = {
        {shift(Key::Down), true},    {chord(Key::Tab), true},        {shift(Key::Tab), true},
        {chord(Key::PageUp), true},  {chord(Key::Escape), true},     {ctrl(Key::C), true},
        {ctrl(Key::X), true},        {ctrl(Key::V), true},           {chord(Key::Insert), true},
        {chord(Key::Space), true},   {chord(Key::Backspace), true},  {chord(Key::Enter), true},
        {shift(Key::Enter), false},  {alt(Key::Left), false},        {ctrl(Key::Home), false},
        {ctrl_shift(Key::C), false}, {shift(Key::Backspace), false}, {chord(Key::C), false},
        {alt(Key::Tab), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed_key_text(c.chord).has_value(), c.fixed) << chord_text(c.chord);
    }
    // What comes back is a text key, not finished text, so the same result can be read in both
    // languages.
    const std::optional<TextKey> enter = fixed_key_text(chord(Key::Enter));
    ASSERT_TRUE(enter);
    EXPECT_EQ(tr(Language::English, *enter), "open");
    EXPECT_EQ(tr(Language::Russian, *enter), "открыть");
}

// The last argument of shortcut_hint is used only for a command the table does not have.
// FindDuplicates is in the table without a chord, so its hint is empty and not "x". Zipping to
// SevenZip is a different command from the Zip one in the table, so it gets the fallback.
TEST(ShortcutTable, LookupsAndTexts) {
    ShortcutTable t = default_shortcuts();
    EXPECT_EQ(shortcut_hint(t, Command(CommandId::Delete), "x"), "F8 / Del");
    EXPECT_EQ(shortcut_hint(t, Command(CommandId::FindDuplicates), "x"), "");
    EXPECT_EQ(shortcut_hint(t, Command(CommandId::CopyToClipboard), "Ctrl+C"), "Ctrl+C");
    EXPECT_EQ(shortcut_hint(t, Command::zip(ArchiveFormat::SevenZip), "none"), "none");
    EXPECT_EQ(command_for_shift_delete(t), Command(CommandId::DeletePermanently));
    EXPECT_EQ(command_for_chord(t, alt(Key::F5)), Command::zip(ArchiveFormat::Zip));
    EXPECT_TRUE(command_for_chord(t, ctrl_shift(Key::Q)).is_none());

    // With three chords set, the hint names the first two and leaves Alt+C out.
    t.chords[*find_shortcut(t, "copy")] = {chord(Key::F5), ctrl(Key::F5), alt(Key::C)};
    EXPECT_EQ(shortcut_hint(t, Command(CommandId::Copy), ""), "F5 / Ctrl+F5");
    t.chords[*find_shortcut(t, "delete_permanent")] = {shift(Key::F8)};
    // Shift+Delete belongs to no command once it is taken from delete_permanent; the lookup reads
    // the current chords and does not fall back to the default.
    EXPECT_TRUE(command_for_shift_delete(t).is_none());

    // The label passed in for Copy is used in place of the table's own. For F7 no label is passed,
    // so the command's own one, "New folder", appears. A key without a binding, such as F13, gives
    // an empty result.
    auto bar = plain_key_binding(t, Key::F5, {{Command(CommandId::Copy), text_key("Copy")}});
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label.text, "Copy");
    EXPECT_EQ(bar->command, Command(CommandId::Copy));
    bar = plain_key_binding(t, Key::F7, {});
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->label.text, "New folder");
    EXPECT_FALSE(plain_key_binding(t, Key::F13, {}));
}

TEST(ShortcutTable, HelpRowsReadInEitherLanguage) {
    const ShortcutTable t = default_shortcuts();
    const auto rows = shortcut_help_rows(t);
    // The table has 45 commands, and three of them have no default chord: find_duplicates,
    // explorer and settings. That leaves 42 rows.
    ASSERT_EQ(rows.size(), 42u);
    EXPECT_EQ(rows[0].keys, "F3");
    EXPECT_EQ(tr(Language::English, rows[0].label), "View");
    EXPECT_EQ(tr(Language::Russian, rows[0].label), "Просмотр");
    EXPECT_EQ(tr(Language::Russian, shortcut_group_name(ShortcutGroup::Tools)), "Инструменты");
}

// A row is found by its label or by the text of its chords, without regard to case, and an empty
// search matches. The page as a whole also answers to keywords such as "hotkeys", but only in the
// language shown. Chord texts like "alt+f7" are found in both.
TEST(ShortcutTable, SearchMatchesLabelsChordsAndKeywords) {
    const ShortcutTable t = default_shortcuts();
    EXPECT_TRUE(shortcut_matches_search("Copy to other pane", {chord(Key::F5)}, ""));
    EXPECT_TRUE(shortcut_matches_search("Copy to other pane", {chord(Key::F5)}, "copy"));
    EXPECT_TRUE(shortcut_matches_search("Copy to other pane", {chord(Key::F5)}, "f5"));
    EXPECT_TRUE(shortcut_matches_search("Просмотр", {}, "просм"));
    EXPECT_FALSE(shortcut_matches_search("Copy", {chord(Key::F5)}, "move"));
    const struct {
        Language language;
        const char* search;
        bool found;
    } pages[] = {
        {Language::English, "hotkeys", true},  {Language::English, "alt+f7", true},
        {Language::English, "zzz", false},     {Language::English, "просм", false},
        {Language::Russian, "просм", true},    {Language::Russian, "горячие", true},
        {Language::Russian, "alt+f7", true},   {Language::Russian, "hotkeys", false},
    };
    for (const auto& p : pages)
        EXPECT_EQ(shortcuts_page_matches_search(t, p.search, p.language), p.found) << p.search;
}

// Either the key or the physical key may match, so Ctrl+M still works when the layout puts another
// letter on that key, here V. The modifiers must match exactly: one extra modifier fails even
// though both keys are M. A chord without a key matches nothing, even when the event's physical
// key is None as well.
TEST(ShortcutTable, KeyEventsMatchByKeyOrPhysicalKey) {
    EXPECT_TRUE(key_event_matches_chord(ctrl(Key::M), true, false, false, Key::V, Key::M));
    EXPECT_TRUE(key_event_matches_chord(ctrl(Key::M), true, false, false, Key::M, Key::None));
    EXPECT_FALSE(key_event_matches_chord(ctrl(Key::M), true, false, true, Key::M, Key::M));
    EXPECT_FALSE(key_event_matches_chord(chord(Key::None), false, false, false, Key::A, Key::None));
}
