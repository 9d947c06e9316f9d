#pragma once
// A menu as a list of rows, built anew from the current state in every frame
// the menu is open, so that labels, enabled states and check marks are always
// those of the frame being drawn.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "domain/command.hpp"

namespace varnwick {

enum class MenuRowKind : std::uint8_t {
    Command,        // appends `command`
    Separator,      //
    FlipCase,       // flips "Match case"
    FlipRegex,      // flips "Regular expressions"
    CheckUpdates,   // starts the update check
    SortSubmenu,    // opens the sort keys
    DeviceSubmenu,  // opens the C64 Ultimate devices a file can go to
    Choice,         // puts `command` into the menu's single command slot
    Answer,         // answers the menu's opener with `answer`
};

struct MenuRow {
    MenuRowKind kind = MenuRowKind::Command;
    IconKind icon = IconKind::None;
    std::string label;
    // For command rows the fallback of the shortcut table's hint; for the
    // other rows the hint itself.
    std::string hint;
    bool enabled = true;
    bool danger = false;
    Command command;
    // For the other rows: the command whose current chords the hint shows,
    // so that it follows a rebinding; none keeps `hint` as it is.
    Command hint_of;
    std::uint8_t answer = 0;
};

MenuRow command_row(IconKind icon, std::string_view label, std::string_view fallback, Command command,
                    bool enabled = true, bool danger = false);
MenuRow plain_row(MenuRowKind kind, IconKind icon, std::string_view label, std::string_view hint = {},
                  bool enabled = true);
MenuRow separator_row();
MenuRow choice_row(IconKind icon, std::string_view label, Command command);
MenuRow answer_row(IconKind icon, std::string_view label, std::uint8_t answer, bool enabled = true,
                   std::string_view hint = {}, bool danger = false);

// The hint the row shows now: the chords the shortcut table gives its
// command (or `hint_of`), else its own hint.
std::string menu_row_hint(const MenuRow& row);

// The first row with that command, or null.
const MenuRow* find_row(const std::vector<MenuRow>& rows, CommandId id);
// The first row with that label, or null.
const MenuRow* find_row(const std::vector<MenuRow>& rows, std::string_view label);

// Draws the rows in order: command rows through `menu_command_item` into
// `commands`, choice rows through `menu_choice_item` into `slot`, separators
// as lines, answer rows as plain rows, and every other kind through
// `special`. Gives the answer of the answer row activated in this frame.
std::optional<std::uint8_t> menu_rows_show(const std::vector<MenuRow>& rows, std::vector<Command>& commands,
                                           const std::function<void(const MenuRow&)>& special = {},
                                           Command* slot = nullptr);

}  // namespace varnwick
