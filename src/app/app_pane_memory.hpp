#pragma once
// The frame's care of the panes' per-widget memory: the row double-click
// record and the "Opening…" marker.
namespace varnwick {

// Moves the row double-click memory on when the pointer clicked in this frame
// or is decidedly dragging.
void advance_row_clicks();

// Removes the "Opening…" marker 1.2 s after it was set; true while it still
// shows (the window then draws again after 16 ms).
bool age_open_feedback(double now);

}  // namespace varnwick
