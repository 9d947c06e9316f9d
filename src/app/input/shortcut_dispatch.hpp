#pragma once
// Turns a frame's key presses and extra mouse buttons into commands: the
// user's shortcuts first, then the fixed keys of the file list, then the
// back and forward buttons. What produced a command leaves the input.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/input/input_frame.hpp"
#include "domain/command.hpp"
#include "domain/shortcuts.hpp"

namespace varnwick {

struct PaneArea {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    bool contains(float x, float y) const { return x >= min_x && x <= max_x && y >= min_y && y <= max_y; }
};

struct DispatchContext {
    bool path_field_focused = false;
    std::int64_t step = 1;  // items per cursor step
    std::int64_t page = 1;  // items per page
    bool thumbnail_view = false;
    std::array<std::optional<PaneArea>, 2> pane_areas;
};

struct DispatchResult {
    std::vector<Command> commands;
    std::optional<unsigned> pane_under_pointer;  // 0 left, 1 right
};

// Items per page: step × max(rows − 1, 1) with rows = list height ÷ row height.
std::int64_t page_items(std::int64_t step, float list_height, float row_height);

DispatchResult dispatch_shortcuts(InputFrame& input, const DispatchContext& context);

// Moves every event after the first one that makes a command (with the text
// that key typed) to the front of `input.later`: a command may open a dialog
// or a menu, and the keys typed after it belong there, not to the panes;
// one frame passes before they come (`InputFrame::next_frame`).
void hold_back_after_first_command(InputFrame& input, const DispatchContext& context);

std::vector<Command> take_pressed_commands(InputFrame& input, const ShortcutTable& table, bool path_field_focused);
std::vector<Command> take_shift_delete_commands(InputFrame& input, const Modifiers& held, const ShortcutTable& table);
// Removes the presses of the shortcut with that settings key; true when any.
bool consume_shortcut(InputFrame& input, std::string_view settings_key);
bool consume_shortcut(InputFrame& input, const ShortcutTable& table, std::string_view settings_key);
// Removes the presses of a fixed key (neither Ctrl nor command held) and
// returns how many there were.
int consume_key(InputFrame& input, Key key);

// The next chord pressed, for recording a new shortcut: a key press (or a
// clipboard chord) other than a lone modifier, taken out of the input.
std::optional<KeyChord> take_recorded_chord(InputFrame& input);

}  // namespace varnwick
