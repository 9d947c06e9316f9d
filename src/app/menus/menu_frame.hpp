#pragma once
// The frame every menu is drawn in, and the rows that bind a menu entry to a
// command. A menu never runs a command itself: its rows append commands to a
// list (or put one into a slot) and close the menu; the frame loop hands them
// to the command executor at the end of the same frame.
#include <string_view>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "domain/command.hpp"

namespace varnwick {

// The tallest a menu may be before it scrolls: the drawing area less 24
// points, never below 120.
float menu_frame_limit(float area_height);

// Begin/end halves of `menu_frame`; the begin half gives whether the content
// goes into the scroll area.
struct MenuFrameScope {
    unsigned key = 0;
    float top = 0;
    bool scrolled = false;
};
MenuFrameScope menu_frame_begin();
void menu_frame_end(const MenuFrameScope& scope);

// Draws one menu's content: directly while its height measured in the
// previous frame fits `menu_frame_limit`, else inside a vertical scroll area
// of that height. A menu taller than the window is thus drawn whole in the
// frame it opens in and scrolls from the next frame on.
template <typename Content>
void menu_frame(Content&& content) {
    const MenuFrameScope scope = menu_frame_begin();
    content();
    menu_frame_end(scope);
}

// One row bound to a command: the hint is the command's chords from the
// shortcut table, else `fallback`. When activated, the command joins
// `commands` and the menu closes; a disabled row does nothing.
void menu_command_item(std::vector<Command>& commands, IconKind icon, std::string_view label, std::string_view fallback,
                       bool enabled, bool danger, Command command);

// One row that puts its command into a single slot (replacing what was there)
// and closes the menu. No hint, always enabled.
void menu_choice_item(Command& slot, IconKind icon, std::string_view label, Command command);

// A row that opens a submenu to its side, in the row look of the menus (28
// points high, the label 38 points from the left, an arrow at the right).
// Gives true while the submenu is open; the caller then draws its body and
// calls `end_submenu_row`. `icon` is painted in a 16 × 16 box centred 20
// points from the row's left edge.
bool begin_submenu_row(std::string_view id, IconKind icon, std::string_view label);
void end_submenu_row();

}  // namespace varnwick
