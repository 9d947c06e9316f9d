#pragma once
// The single notification slot ("toast") and the rules of its display: how
// long a message stays, how it fades and rises, and when the window must draw
// again while it shows. The per-frame update draws it; every other place only
// fills it through show_toast / show_error_if_any.
#include <optional>
#include <string>

namespace varnwick {

enum class ToastState { New, Shown, Empty };

struct ToastTiming {
    // Seconds a message stays: 8 with an action, 4.5 for an error, else 2.5.
    static double display_seconds(bool has_action, bool is_error);
    // Fade-in over 0.25 s and fade-out over the last 0.35 s, each eased.
    static float opacity(double elapsed, double display);
    // Offset of the area above the bottom centre, in points (negative is up):
    // it rises from 52 to 70 points with a small overshoot over 0.35 s.
    static float vertical_offset(double elapsed);
    // When to draw next while the message shows: at once during the first and
    // the last 0.4 s, otherwise when the fade-out starts.
    static double repaint_delay(double elapsed, double display);
};

}  // namespace varnwick
