/*
 * Gathers the application object's panes, settings and output lists into one CentralPanes record,
 * lets central_panes_show draw from it, then copies the pane rectangles and the path field's focus
 * back. The local lists in the record have to live until that call returns.
 */
#include "app/panes/panes_frame.hpp"

#include "app/quickview/quick_view_pane.hpp"
#include "app/quickview/quick_view.hpp"
#include "infra/ultimate/ultimate_control.hpp"
#include "app/app.hpp"

namespace varnwick {

void panes_frame_show(App& app, const ImRect& area, bool no_dialog, const PaneMenus* menus, WindowControl* window) {
    std::array<std::optional<ImRect>, 2> rects;
    std::vector<RemoteServer> ultimate_servers;
    for (const auto& device : app.ultimate_devices) ultimate_servers.push_back(device.server);
    CentralPanes c{app.active_side,
                   app.settings.dual,
                   app.quick_view != nullptr,
                   app.quick_view_side,
                   app.panes,
                   {&app.settings.col_widths_left, &app.settings.col_widths_right},
                   {app.settings.columns_left, app.settings.columns_right},
                   rects,
                   app.pane_drops,
                   app.drag_out,
                   app.pending_commands,
                   menus,
                   ultimate_servers,
                   {}};
    if (app.quick_view && window)
        c.quick_view = [&app, window](const ImRect& half, const Panel& tab) {
            // Checked again because this runs later, during the drawing of the panes.
            if (app.quick_view) quick_view_show(*app.quick_view, half, tab, *window);
        };
    const bool save = central_panes_show(area, c, no_dialog);
    if (app.quick_view) app.quick_view->side = app.quick_view_side;
    for (std::size_t side = 0; side < 2; ++side) {
        // Cleared first, so a pane that got no rectangle in this frame doesn't keep its old one.
        app.pane_rects[side].reset();
        if (const auto& r = rects[side]) app.pane_rects[side] = PaneArea{r->Min.x, r->Min.y, r->Max.x, r->Max.y};
    }
    // Read after the panes are drawn; the focus flag is derived from the side, so the two always
    // agree.
    app.path_field_side = pane_path_field_side();
    app.path_field_focused = app.path_field_side.has_value();
    if (save) save_settings_or_toast(app);
}

}  // namespace varnwick
