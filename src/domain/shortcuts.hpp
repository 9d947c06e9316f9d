#pragma once
// The remappable keyboard shortcuts: 45 commands with their factory chords,
// the user's overrides from the settings, and the lookups menus, the F-key
// bar, the help window, the editor and the dispatcher make on a table.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/command.hpp"
#include "domain/keys.hpp"
#include "domain/text_key.hpp"

namespace varnwick {

enum class Language : std::uint8_t;

enum class ShortcutGroup : std::uint8_t { Files, Selection, Navigation, View, Tools };

// "Files" / "Файлы" …, worded by the interface.
TextKey shortcut_group_name(ShortcutGroup group);

struct Shortcut {
    std::vector<KeyChord> default_chords;
    Command command;
    std::string_view settings_key;
    // Worded where it is drawn, so that a language switch shows at once in
    // menus, the help window and the editor.
    TextKey label_key;
    ShortcutGroup group = ShortcutGroup::Files;
};

inline constexpr std::size_t shortcut_count = 45;

// Two parallel lists: the 45 records in their fixed order, and the current
// chords of record i at index i.
struct ShortcutTable {
    std::vector<Shortcut> shortcuts;
    std::vector<std::vector<KeyChord>> chords;
};

// Settings key of a command → its chord list text ("" = no key).
using HotkeyOverrides = std::map<std::string, std::string>;

ShortcutTable default_shortcuts();

// The defaults with the overrides applied; an overridden chord is taken away
// from every other command.
ShortcutTable build_shortcut_table(const HotkeyOverrides& overrides);

// One entry per command whose chords differ from its defaults, in stored form
// joined by ", ".
HotkeyOverrides shortcut_overrides(const ShortcutTable& table);

// A stored chord list: pieces split at ",", invalid and fixed chords dropped.
std::vector<KeyChord> parse_chord_list(std::string_view text);

// The display texts of the first two chords joined by " / ".
std::string chords_hint_text(const std::vector<KeyChord>& chords);

// The meaning of a chord that belongs to the list and the panes themselves and
// can never be remapped; nothing for a free chord.
std::optional<TextKey> fixed_key_text(const KeyChord& chord);

std::optional<std::size_t> find_shortcut(const ShortcutTable& table, std::string_view settings_key);

// The command of the first shortcut holding the chord, else the none command.
Command command_for_chord(const ShortcutTable& table, const KeyChord& chord);

// The command bound to Shift+Del, else the none command.
Command command_for_shift_delete(const ShortcutTable& table);

// Menu hint: the first two chords of the first shortcut with an equal command
// ("" when it has none), or the fallback when no shortcut has the command.
std::string shortcut_hint(const ShortcutTable& table, const Command& command, std::string_view fallback);

struct KeyBinding {
    TextKey label;
    Command command;
};

// The command bound to the key without modifiers, labelled with the short
// label the caller pairs with an equal command, else with its own label.
std::optional<KeyBinding> plain_key_binding(const ShortcutTable& table, Key key,
                                            const std::vector<std::pair<Command, TextKey>>& short_labels);

struct ShortcutHelpRow {
    std::string keys;
    TextKey label;
};
// One row per command with at least one chord, in table order.
std::vector<ShortcutHelpRow> shortcut_help_rows(const ShortcutTable& table);

// Empty search, or the lower-cased label or a chord's display text contains it.
bool shortcut_matches_search(std::string_view label, const std::vector<KeyChord>& chords, std::string_view search);

// The keyboard page of the settings window matches a search by its keywords
// or by any shortcut with its current chords, in the interface language.
bool shortcuts_page_matches_search(const ShortcutTable& table, std::string_view search, Language language);

// A pressed key event matches a chord when the modifiers are equal and the
// chord's key is the event's key or its physical key (Key::None when absent).
// ctrl is Ctrl or the platform command key.
bool key_event_matches_chord(const KeyChord& chord, bool ctrl, bool alt, bool shift, Key key, Key physical);

}  // namespace varnwick
