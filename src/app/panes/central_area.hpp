#pragma once
// What fills the main window between the sidebar, the menu bar and the F-key
// bar: the active pane alone, the two panes side by side, or the active pane
// beside the quick view. It draws the panes and applies what they report.
#include "app/panes/pane_state.hpp"

#include <array>
#include <functional>

namespace varnwick {

// The application's fields the area reads and writes.
struct CentralPanes {
    unsigned& active_side;
    bool two_panes = true;
    bool quick_view_on = false;
    unsigned& quick_view_side;
    std::array<PaneState, 2>& panes;
    std::array<ColumnWidths*, 2> widths;
    std::array<ColumnLayout, 2> columns;
    std::array<std::optional<ImRect>, 2>& pane_rects;
    std::array<std::optional<PaneDropReport>, 2>& drop_reports;
    std::optional<DragOutRequest>& drag_out;
    std::vector<Command>& pending;
    const PaneMenus* menus = nullptr;
    std::span<const RemoteServer> ultimate_servers;
    // Draws the quick view of the active pane's current tab in its half.
    std::function<void(const ImRect& half, const Panel& active_tab)> quick_view;
};

// Draws the area as the window "central" over `area`. True when a pane
// changed something stored in the settings (column widths): the caller saves
// the settings once.
bool central_panes_show(const ImRect& area, CentralPanes& c, bool no_dialog);

// The side whose path field held the keyboard focus in the last frame drawn,
// so that the shortcut dispatch leaves typing keys to it.
std::optional<unsigned> pane_path_field_side();

}  // namespace varnwick
