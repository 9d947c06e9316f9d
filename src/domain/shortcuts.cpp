/*
 * Keeps the remappable commands with their chords, and answers what menus, the help and key
 * presses ask of them. A table starts as the factory rows; stored overrides are parsed and put in
 * place, and the reverse step writes back the rows that differ. The lookups by chord, command or
 * settings key scan in table order, so the first matching row wins. Records and chords are tied by
 * index alone, so a change must keep both lists equally long and in the same order.
 */
#include "domain/shortcuts.hpp"

#include <algorithm>

#include "domain/text_catalogue.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

using G = ShortcutGroup;
using C = CommandId;

// The key is a view that default_shortcuts passes on to the table, so it must refer to text that
// outlives the table, as the literals below do.
struct Row {
    std::string_view key;
    TextKey label;
    G group;
    Command command;
    std::vector<KeyChord> chords;
};

// The keys are what overrides are looked up by, so renaming one leaves a user's stored chords for
// that command unread. No two rows share a factory chord, and that must stay so:
// build_shortcut_table does not compare rows that have no override. A fixed key must not be a
// default either, since it would be accepted here but dropped once the row is stored and parsed
// again.
std::vector<Row> default_rows() {
    return {
        {"view", text_key("View"), G::Files, C::View, {chord(Key::F3)}},
        {"edit", text_key("Edit in external editor"), G::Files, C::Edit, {chord(Key::F4)}},
        {"edit_builtin", text_key("Edit in built-in editor"), G::Files, C::EditBuiltin, {shift(Key::F4)}},
        {"rename", text_key("Rename"), G::Files, C::Rename, {chord(Key::F2)}},
        {"multi_rename", text_key("Multi-rename"), G::Files, C::MultiRename, {ctrl(Key::M)}},
        {"copy", text_key("Copy to other pane"), G::Files, C::Copy, {chord(Key::F5)}},
        {"move", text_key("Move to other pane"), G::Files, C::Move, {chord(Key::F6)}},
        {"mkdir", text_key("New folder"), G::Files, C::NewFolder, {chord(Key::F7)}},
        {"new_file", text_key("New file"), G::Files, C::NewFile, {chord(Key::F9)}},
        {"delete", text_key("Move to Trash"), G::Files, C::Delete, {chord(Key::F8), chord(Key::Delete)}},
        {"delete_permanent",
         text_key("Delete permanently"),
         G::Files,
         C::DeletePermanently,
         {shift(Key::F8), shift(Key::Delete)}},
        {"undo", text_key("Undo delete / rename"), G::Files, C::Undo, {ctrl(Key::Z)}},
        {"zip", text_key("Create ZIP archive"), G::Files, Command::zip(ArchiveFormat::Zip), {alt(Key::F5)}},
        {"unzip", text_key("Extract archive"), G::Files, C::Unzip, {alt(Key::F6)}},
        {"convert", text_keyc("shortcuts", "Convert images"), G::Files, C::Convert, {ctrl_shift(Key::E)}},
        {"sizes", text_key("Size of selected folders"), G::Files, C::CalculateFolderSizes, {alt(Key::Enter)}},
        {"properties", text_key("Properties"), G::Files, C::Properties, {ctrl_alt(Key::Enter)}},
        {"windows_menu", text_key("Show context menu"), G::Files, C::WindowsMenu, {shift(Key::F10)}},
        {"mark_all", text_key("Select all"), G::Selection, C::SelectAll, {ctrl(Key::A)}},
        {"select_mask", text_key("Select by mask"), G::Selection, C::SelectByMask, {ctrl(Key::S)}},
        {"unselect_mask", text_key("Deselect by mask"), G::Selection, C::DeselectByMask, {ctrl_shift(Key::S)}},
        {"invert_selection", text_key("Invert selection"), G::Selection, C::InvertSelection, {ctrl_shift(Key::I)}},
        {"back", text_key("Back"), G::Navigation, C::Back, {alt(Key::Left)}},
        {"forward", text_key("Forward"), G::Navigation, C::Forward, {alt(Key::Right)}},
        {"go_up", text_key("Up one level"), G::Navigation, C::GoUp, {alt(Key::Up)}},
        {"edit_path", text_key("Enter path"), G::Navigation, C::EditPath, {ctrl(Key::L)}},
        {"new_tab", text_key("New tab"), G::Navigation, C::NewTab, {ctrl(Key::T)}},
        {"close_tab", text_key("Close tab"), G::Navigation, C::CloseTab, {ctrl(Key::W)}},
        {"add_favorite", text_key("Add to favorites"), G::Navigation, C::AddFavorite, {ctrl(Key::D)}},
        {"refresh", text_key("Refresh"), G::View, C::Refresh, {ctrl(Key::R)}},
        {"toggle_hidden", text_key("Hidden files"), G::View, C::ToggleHidden, {chord(Key::F11)}},
        {"toggle_dual", text_key("One / two panes"), G::View, C::ToggleDual, {chord(Key::F12)}},
        {"thumbnail_view", text_key("Thumbnail View"), G::View, C::ToggleThumbnails, {ctrl_shift(Key::T)}},
        {"quick_view", text_key("Quick view"), G::View, C::ToggleQuickView, {ctrl(Key::Q)}},
        {"queue", text_key("Operation queue"), G::View, C::ToggleQueue, {ctrl(Key::J)}},
        {"focus_search", text_key("Search by name"), G::View, C::FocusSearch, {ctrl(Key::F)}},
        {"toggle_regex", text_key("Regular expressions in search"), G::View, C::ToggleRegex, {alt(Key::R)}},
        {"find_files", text_keyc("shortcuts", "Find files"), G::Tools, C::FindFiles, {alt(Key::F7)}},
        {"find_duplicates", text_key("Find duplicate photos and videos"), G::Tools, C::FindDuplicates, {}},
        {"terminal", text_key("Terminal in current folder"), G::Tools, C::Terminal, {ctrl_shift(Key::P)}},
        {"connect", text_key("Connect to a server"), G::Tools, C::Connect, {ctrl(Key::K)}},
        {"explorer", text_key("Open in file manager"), G::Tools, C::Explorer, {}},
        {"settings", text_key("Settings"), G::Tools, C::OpenSettings, {}},
        {"help", text_key("Help"), G::Tools, C::Help, {chord(Key::F1)}},
        {"quit", text_key("Exit"), G::Tools, C::Quit, {chord(Key::F10)}},
    };
}

bool contains(const std::vector<KeyChord>& chords, const KeyChord& c) {
    return std::find(chords.begin(), chords.end(), c) != chords.end();
}

}  // namespace

TextKey shortcut_group_name(ShortcutGroup group) {
    switch (group) {
        case G::Files:
            return text_key("Files");
        case G::Selection:
            return text_key("Selection");
        case G::Navigation:
            return text_key("Navigation and tabs");
        case G::View:
            return text_keyc("main_menus", "View");
        case G::Tools:
            return text_key("Tools");
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new group is not handled above.
    return {};
}

ShortcutTable default_shortcuts() {
    ShortcutTable table;
    for (auto& row : default_rows()) {
        // The current chords are copied first because the next statement moves them out of the row
        // to become the record's defaults.
        table.chords.push_back(row.chords);
        table.shortcuts.push_back(
            Shortcut{std::move(row.chords), std::move(row.command), row.key, row.label, row.group});
    }
    return table;
}

std::vector<KeyChord> parse_chord_list(std::string_view text) {
    std::vector<KeyChord> out;
    std::size_t start = 0;
    // After a trailing comma start equals the size: for "F3," the second pass begins at 3 and
    // takes an empty piece, which substr allows. The loop ends at the break once no comma is left.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Trimming takes off the space that shortcut_overrides writes after each comma. The
        // fixed-key test keeps a hand-written setting from binding, for example, plain Enter to a
        // command.
        if (auto c = parse_chord(trim_unicode_space(piece)); c && !fixed_key_text(*c)) out.push_back(*c);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// A missing entry keeps the defaults, while an entry that yields no chords leaves the command
// without a key. With only rename stored as "F5", rename gets F5 in place of F2, and copy, whose
// default F5 was, ends with an empty list. An entry whose key no row has is ignored, and
// shortcut_overrides will not write it again.
ShortcutTable build_shortcut_table(const HotkeyOverrides& overrides) {
    ShortcutTable table = default_shortcuts();
    std::vector<std::pair<KeyChord, std::size_t>> claimed;
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        const auto it = overrides.find(std::string(table.shortcuts[i].settings_key));
        if (it == overrides.end()) continue;
        table.chords[i] = parse_chord_list(it->second);
        for (const KeyChord& c : table.chords[i]) claimed.emplace_back(c, i);
    }
    for (const auto& [c, owner] : claimed) {
        for (std::size_t j = 0; j < table.chords.size(); ++j) {
            if (j == owner) continue;
            auto& list = table.chords[j];
            // The remaining chords keep their order, which matters because the hints show the
            // first two.
            list.erase(std::remove(list.begin(), list.end(), c), list.end());
        }
    }
    return table;
}

HotkeyOverrides shortcut_overrides(const ShortcutTable& table) {
    HotkeyOverrides out;
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        const auto& current = table.chords[i];
        // The comparison includes the order, so Delete before F8 counts as a change for the delete
        // command. A row that lost its chords to another command differs too and is stored with
        // empty text; leaving that entry out would bring the defaults back at the next build.
        if (current == table.shortcuts[i].default_chords) continue;
        std::string text;
        for (const KeyChord& c : current) {
            if (!text.empty()) text += ", ";
            text += chord_storage_text(c);
        }
        out[std::string(table.shortcuts[i].settings_key)] = std::move(text);
    }
    return out;
}

std::string chords_hint_text(const std::vector<KeyChord>& chords) {
    std::string out;
    for (std::size_t i = 0; i < chords.size() && i < 2; ++i) {
        if (i > 0) out += " / ";
        out += chord_text(chords[i]);
    }
    return out;
}

// There are three degrees of strictness. The movement keys, Escape and Tab are fixed with or
// without Shift; Backspace, Enter, Space and Insert only when bare; C, V and X only with Ctrl
// alone. So Shift+Left is fixed, while Alt+Left stays free and can be the default of the back
// command.
std::optional<TextKey> fixed_key_text(const KeyChord& c) {
    const bool no_ctrl_alt = !c.ctrl && !c.alt;
    const bool no_modifier = no_ctrl_alt && !c.shift;
    switch (c.key) {
        case Key::Down:
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Home:
        case Key::End:
        case Key::PageUp:
        case Key::PageDown:
            if (no_ctrl_alt) return text_key("moving through the list");
            break;
        case Key::Escape:
            if (no_ctrl_alt) return text_key("cancel / clear selection");
            break;
        case Key::Tab:
            if (no_ctrl_alt) return text_key("other pane");
            break;
        case Key::Backspace:
            if (no_modifier) return text_key("up one level");
            break;
        case Key::Enter:
            if (no_modifier) return text_key("open");
            break;
        case Key::Space:
            if (no_modifier) return text_key("mark");
            break;
        case Key::Insert:
            if (no_modifier) return text_key("mark and move down");
            break;
        case Key::C:
            if (c.ctrl && !c.alt && !c.shift) return text_key("copy to clipboard");
            break;
        case Key::V:
            if (c.ctrl && !c.alt && !c.shift) return text_key("paste from clipboard");
            break;
        case Key::X:
            if (c.ctrl && !c.alt && !c.shift) return text_key("cut to clipboard");
            break;
        default:
            break;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_shortcut(const ShortcutTable& table, std::string_view key) {
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        if (table.shortcuts[i].settings_key == key) return i;
    }
    return std::nullopt;
}

// The modifiers take part in the comparison: by default F8 finds the delete command and Shift+F8
// the permanent one.
Command command_for_chord(const ShortcutTable& table, const KeyChord& c) {
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        if (contains(table.chords[i], c)) return table.shortcuts[i].command;
    }
    return Command{};
}

// Asks the current table, so the answer follows a remapping instead of always being permanent
// deletion.
Command command_for_shift_delete(const ShortcutTable& table) { return command_for_chord(table, shift(Key::Delete)); }

std::string shortcut_hint(const ShortcutTable& table, const Command& command, std::string_view fallback) {
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        if (table.shortcuts[i].command == command) return chords_hint_text(table.chords[i]);
    }
    return std::string(fallback);
}

std::optional<KeyBinding> plain_key_binding(const ShortcutTable& table, Key key,
                                            const std::vector<std::pair<Command, TextKey>>& short_labels) {
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        // The chord built here has no modifiers, so the row that holds only Shift+F4 does not
        // answer for F4.
        if (!contains(table.chords[i], chord(key))) continue;
        const Shortcut& s = table.shortcuts[i];
        for (const auto& [command, label] : short_labels) {
            if (command == s.command) return KeyBinding{label, s.command};
        }
        return KeyBinding{s.label_key, s.command};
    }
    return std::nullopt;
}

std::vector<ShortcutHelpRow> shortcut_help_rows(const ShortcutTable& table) {
    std::vector<ShortcutHelpRow> rows;
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        // Commands without a key are skipped, so an index into the result is not an index into the
        // table.
        if (table.chords[i].empty()) continue;
        rows.push_back({chords_hint_text(table.chords[i]), table.shortcuts[i].label_key});
    }
    return rows;
}

// Only the label and the chord texts are lower-cased, so the caller must pass the search already
// in lower case; a capital letter in it would find nothing here.
bool shortcut_matches_search(std::string_view label, const std::vector<KeyChord>& chords, std::string_view search) {
    if (search.empty()) return true;
    if (full_lower(label).find(search) != std::string::npos) return true;
    for (const KeyChord& c : chords) {
        if (full_lower(chord_text(c)).find(search) != std::string::npos) return true;
    }
    return false;
}

bool shortcuts_page_matches_search(const ShortcutTable& table, std::string_view search, Language language) {
    const std::string_view keywords =
        catalogue_text(language, text_key("keyboard shortcuts hotkeys keys bindings reassign reset"));
    // An empty search is found at position 0, so it matches the page at once. The keywords are
    // compared just as the catalogue spells them, without lower-casing.
    if (keywords.find(search) != std::string_view::npos) return true;
    for (std::size_t i = 0; i < table.shortcuts.size(); ++i) {
        if (shortcut_matches_search(catalogue_text(language, table.shortcuts[i].label_key), table.chords[i], search)) {
            return true;
        }
    }
    return false;
}

// Modifiers must be equal, not merely included, so Ctrl+Shift+S does not also trigger a Ctrl+S
// chord. Accepting the physical key lets a letter chord work on a layout where that key types
// another character. The test against None keeps an absent physical key from equalling a chord
// that has no key itself.
bool key_event_matches_chord(const KeyChord& c, bool ctrl, bool alt, bool shift, Key key, Key physical) {
    if (c.ctrl != ctrl || c.alt != alt || c.shift != shift) return false;
    return c.key == key || (physical != Key::None && c.key == physical);
}

}  // namespace varnwick
