/*
 * Binds both callbacks of DesktopDrag to the X11 platform layer; the lambdas capture nothing, so
 * the value itself holds no display or window, and dragged paths leave as a URI list.
 */
#include "app/dnd/desktop_drag.hpp"

#include "app/toolkit_display.hpp"
#include "infra/clipboard.hpp"

namespace varnwick {

DesktopDrag x11_desktop_drag() {
    DesktopDrag d;
    d.pointer = []() -> std::optional<platform::X11Pointer> {
        return platform::x11_pointer(toolkit_x11_display(), toolkit_x11_window());
    };
    d.drag_out = [](const std::vector<std::string>& paths, bool move_allowed) -> Result<platform::XdndDragEnd> {
        return platform::xdnd_drag_out(toolkit_x11_display(), toolkit_x11_window(), encode_uri_list(paths),
                                       move_allowed);
    };
    return d;
}

}  // namespace varnwick
