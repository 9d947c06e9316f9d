#pragma once
// The panes' share of one frame of the application: the central pane area
// drawn from the application object, with what the drag-and-drop handling of
// the same frame needs from it.
#include "app/panes/central_area.hpp"

namespace varnwick {

struct PanesFrame {
    std::array<std::optional<PaneDropReport>, 2> drop_reports;
    std::optional<DragOutRequest> drag_out;  // rows started a file drag
};

// Draws the central pane area over `area` from the application's panes and
// settings: records the pane rectangles, makes a pressed pane active, appends
// the panes' commands to the pending list (only with no dialog open) and
// saves the settings once when a column width changed.
PanesFrame panes_frame_show(App& app, const ImRect& area, bool no_dialog, const PaneMenus* menus = nullptr);

}  // namespace varnwick
