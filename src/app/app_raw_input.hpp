#pragma once
// The raw input hook: runs before every frame with the input collected for
// it. It keeps one Ctrl+V gesture from pasting more than once, makes Ctrl+V a
// file paste even when no paste event came, and tells the toolkit that the
// pointer was released after a drag out of the window.
#include <optional>

#include "app/input/input_frame.hpp"

namespace varnwick {

// What the window system says of this moment, besides the events.
struct RawInputFacts {
    double now = 0;
    // The window has the keyboard focus and Ctrl and V are physically down.
    bool ctrl_v_held = false;
    // The focused element is a pane's path field.
    bool path_field_focused = false;
    bool dialog_open = false;
};

struct PasteHoldResult {
    std::optional<double> hold;
    // Ask for a frame after 16 ms so the release is seen without other input.
    bool repaint_soon = false;
};

// The paste hold step: drops repeated pastes while a hold is set, starts a
// hold on a paste (adding one when Ctrl+V is held but no paste event came and
// no dialog is open), and ends it once the keys are released.
PasteHoldResult paste_hold_step(InputFrame& input, std::optional<double> hold, const RawInputFacts& facts);

// Removes every paste event and every press of V with the command key.
void input_drop_paste_events(InputFrame& input);

// Appends the pointer release and the pointer leaving that end a drag out.
void append_drag_out_end(InputFrame& input);

}  // namespace varnwick
