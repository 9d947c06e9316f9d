#pragma once
// Dragging files out of the window into other programs over X11: our own
// XDND source on a private connection, and the pointer facts the window
// toolkit does not give (the pointer and the modifier keys while another
// program's drag holds the pointer, the window under the pointer).
#include <optional>
#include <string>

#include "domain/result.hpp"

namespace varnwick::platform {

struct X11Pointer {
    int x = 0, y = 0;  // relative to the window asked about
    bool shift = false;
    bool ctrl = false;
    bool primary_down = false;
    // The top-level window under the pointer is not the one asked about.
    bool over_other_window = false;
};

// The pointer as the X server knows it now. `display` is the toolkit's Xlib
// Display*, `window` its main window; nothing without them.
std::optional<X11Pointer> x11_pointer(void* display, unsigned long window);

struct XdndDragEnd {
    enum class Kind { Dropped, Cancelled, OverOwnWindow } kind = Kind::Cancelled;
    // The action the target took ("XdndActionCopy", "XdndActionMove"…).
    std::string action;
    // Where a drag that ended over our own window was released.
    X11Pointer release;
};

// Runs the drag of a "text/uri-list" until the primary button is released or
// Escape is pressed, taking the pointer from the toolkit's window. Offers
// copy, and move when `move_allowed` and Shift (without Ctrl) is held; what
// the target accepts is honoured: no drop is sent to a target that refused.
// A release over the window itself ends with OverOwnWindow, for the caller
// to treat as a drop of its own. Fails when the pointer cannot be taken.
Result<XdndDragEnd> xdnd_drag_out(void* display, unsigned long window, const std::string& uri_list, bool move_allowed);

}  // namespace varnwick::platform
