#pragma once
// The application object's input bookkeeping between the raw input step,
// the panes and the frame's keyboard step.
#include <array>
#include <optional>
#include <vector>

#include "app/input/shortcut_dispatch.hpp"
#include "app/menus/menu_keyboard.hpp"
#include "app/panes/pane_drops.hpp"
#include "domain/command.hpp"
#include "domain/keys.hpp"

namespace varnwick {

struct AppInput {
    std::optional<double> paste_hold;
    bool drag_out_ended = false;
    // Commands of the shortcuts pressed in this frame, run by the frame's
    // keyboard step; the focus state of the panes' path fields.
    std::vector<Command> shortcut_commands;
    bool path_field_focused = false;
    // The side whose path field had the keyboard focus in this frame.
    std::optional<unsigned> path_field_side;
    // The panes' screen rectangles of the previous frame.
    std::array<std::optional<PaneArea>, 2> pane_rects;
    // What the panes reported this frame for the drag-and-drop handling.
    std::array<std::optional<PaneDropReport>, 2> pane_drops;
    std::optional<DragOutRequest> drag_out;
    // The keyboard's way into the menu bar.
    MenuKeyboard menu_keys;
    // Items dragged from a pane, from the drag's start until it is dropped or cancelled.
    std::optional<DragOutRequest> internal_drag;
    // The chord the raw input step took for the shortcut being recorded.
    std::optional<KeyChord> recorded_chord;
};

}  // namespace varnwick
