#pragma once
// The panes' share of one frame of the application: the central pane area
// drawn from the application object's panes and settings.
#include "app/panes/central_area.hpp"

namespace varnwick {

struct App;
class WindowControl;

// Draws the central pane area over `area`: records the pane rectangles, the
// drop reports and a drag out of a pane in the application object, makes a
// pressed pane active, appends the panes' commands to the pending list (only
// with no dialog open) and saves the settings once when a column width changed.
// `window` takes the quick view's requests for later frames.
void panes_frame_show(App& app, const ImRect& area, bool no_dialog, const PaneMenus* menus = nullptr,
                      WindowControl* window = nullptr);

}  // namespace varnwick
