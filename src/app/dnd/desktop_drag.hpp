#pragma once
// What the drag-and-drop step asks of the desktop: the pointer and the
// modifier keys as the window system knows them (while another program's
// drag holds the pointer, the window hears no keys), and the drag of files
// out of the window into other programs. The window's defaults use X11;
// tests put their own in.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "platform/xdnd.hpp"

namespace varnwick {

struct DesktopDrag {
    // Nothing when the window system cannot say (no window, not X11).
    std::function<std::optional<platform::X11Pointer>()> pointer;
    // Runs the drag until the drop or the cancel; empty when dragging out is
    // not possible here.
    std::function<Result<platform::XdndDragEnd>(const std::vector<std::string>& paths, bool move_allowed)> drag_out;
};

// The main window's X11 drag: asks the toolkit for its window at each call.
DesktopDrag x11_desktop_drag();

}  // namespace varnwick
