/*
 * Edits one frame's events in place before the toolkit reads them. The paste hold, a start time or
 * nothing, is the only state that spans frames; it comes in as an argument and goes back in the
 * result, so the caller has to pass it in again.
 */
#include "app/app_raw_input.hpp"

#include <algorithm>

namespace varnwick {
namespace {

bool is_paste(const InputEvent& e) {
    if (const auto* c = std::get_if<ClipboardEvent>(&e)) return c->action == ClipboardAction::Paste;
    if (const auto* k = std::get_if<KeyEvent>(&e)) return k->key == Key::V && k->pressed && k->mods.command;
    return false;
}

bool paste_seen(const InputFrame& input) { return std::any_of(input.events.begin(), input.events.end(), is_paste); }

bool v_released(const InputFrame& input, bool with_ctrl) {
    return std::any_of(input.events.begin(), input.events.end(), [&](const InputEvent& e) {
        const auto* k = std::get_if<KeyEvent>(&e);
        return k && k->key == Key::V && !k->pressed && (!with_ctrl || k->mods.command);
    });
}

ClipboardEvent empty_paste() {
    ClipboardEvent c;
    c.action = ClipboardAction::Paste;
    c.origin.key = Key::V;
    c.origin.physical = Key::V;
    c.origin.mods.ctrl = c.origin.mods.command = true;
    return c;
}

// Whether a set hold ends in this frame.
bool hold_ends(const InputFrame& input, double since, const RawInputFacts& f) {
    // A V release ends the hold only when the keys are really up and no paste is left in the
    // frame; a paste and its release arriving together therefore keep the hold for a later frame.
    if (v_released(input, false)) return !f.ctrl_v_held && !paste_seen(input);
    // Without a release event, time decides: a hold set at 10.0 still stands at 10.2 and may end
    // at 10.4.
    if (f.ctrl_v_held || f.now - since < 0.3) return false;
    return !paste_seen(input);
}

}  // namespace

void input_drop_paste_events(InputFrame& input) { std::erase_if(input.events, is_paste); }

PasteHoldResult paste_hold_step(InputFrame& input, std::optional<double> hold, const RawInputFacts& f) {
    if (!f.path_field_focused) {
        if (hold) {
            input_drop_paste_events(input);
        } else if (paste_seen(input)) {
            hold = f.now;
        } else if ((f.ctrl_v_held || v_released(input, true)) && !f.dialog_open) {
            // Added after the drop branch was ruled out, so the made-up paste survives its own
            // frame and the new hold swallows the next ones.
            input.events.emplace_back(empty_paste());
            hold = f.now;
        }
    }
    PasteHoldResult r;
    // Runs with the path field focused too, so an older hold can still end there.
    if (hold && hold_ends(input, *hold, f)) hold.reset();
    r.hold = hold;
    r.repaint_soon = hold.has_value() || f.ctrl_v_held;
    return r;
}

void append_drag_out_end(InputFrame& input) {
    PointerButtonEvent up;
    up.button = PointerButton::Primary;
    up.pressed = false;
    up.x = -1;
    up.y = -1;
    input.events.emplace_back(up);
    // The pointer is gone: the toolkit sees it nowhere over the window.
    input.events.emplace_back(PointerLeaveEvent{});
    input.pointer.reset();
}

}  // namespace varnwick
