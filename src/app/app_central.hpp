#pragma once
// The central area of the main window. Until the panes are drawn by their own
// module it shows each visible pane's tab list and entries plainly, records
// the panes' rectangles for the shortcut dispatcher, makes a clicked pane the
// active one and queues the commands its rows ask for.
namespace varnwick {

struct App;

// Draws the panes inside `min`..`max` (screen points).
void draw_central_area(App& app, float min_x, float min_y, float max_x, float max_y);

}  // namespace varnwick
