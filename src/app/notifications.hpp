#pragma once
// The single notification slot ("toast") and the rules of its display: how
// long a message stays, how it fades and rises, and when the window must draw
// again while it shows. The per-frame update draws it; every other place only
// fills it through show_toast / show_error_if_any.
#include <optional>
#include <string>

#include "domain/command.hpp"
#include "domain/message.hpp"

namespace varnwick {

enum class ToastState { New, Shown, Empty };

// A button next to the message; pressing it appends the command.
struct ToastAction {
    std::string label;
    Command command;
};

// The single notification slot.
struct Toast {
    ToastState state = ToastState::Empty;
    double shown_at = 0;  // input-clock seconds of the first frame that drew it
    std::string message;
    std::optional<ToastAction> action;
    bool is_error = false;

    bool empty() const { return state == ToastState::Empty; }
};

// Replaces whatever the slot holds with a plain message (no action); the
// display time starts again with the next frame that draws it.
void show_toast(Toast& toast, std::string text, bool is_error);
// The form with an action button, used by the per-frame update for its own
// notifications ("Undo", "Open").
void show_toast_with_action(Toast& toast, std::string text, bool is_error, ToastAction action);
// An error message when a text is given; otherwise the slot is left alone.
void show_error_if_any(Toast& toast, const std::optional<Message>& text);

// What one frame of the slot does, before drawing: starts the clock of a new
// message and empties the slot when its time is over. Gives the elapsed and
// display seconds while there is something to draw.
struct ToastFrame {
    double elapsed = 0;
    double display = 0;
};
std::optional<ToastFrame> toast_advance(Toast& toast, double now);

struct ToastTiming {
    // Seconds a message stays: 8 with an action, 4.5 for an error, else 2.5.
    static double display_seconds(bool has_action, bool is_error);
    // Fade-in over 0.25 s and fade-out over the last 0.35 s, each eased.
    static float opacity(double elapsed, double display);
    // Offset of the area above the bottom centre, in points (negative is up):
    // it rises from 82 to 100 points with a small overshoot over 0.35 s,
    // clear of the F-key bar and the panes' status lines.
    static float vertical_offset(double elapsed);
    // When to draw next while the message shows: at once during the first and
    // the last 0.4 s, otherwise when the fade-out starts.
    static double repaint_delay(double elapsed, double display);
};

}  // namespace varnwick
