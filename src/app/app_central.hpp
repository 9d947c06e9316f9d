#pragma once
// The central area of the main window. Until the panes are drawn by their own
// module it shows each visible pane's tab list and entries plainly, records
// the panes' rectangles for the shortcut dispatcher, makes a clicked pane the
// active one and queues the commands its rows ask for.
namespace varnwick {

struct App;

void draw_central_area(App& app);

}  // namespace varnwick
