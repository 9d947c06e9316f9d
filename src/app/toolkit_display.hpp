#pragma once
// The X11 connection of the toolkit's window, for the clipboard service: with
// it the service can tell our own window's selections from other programs'.

namespace varnwick {

// SDL's X11 Display* of the window whose GL context is current, or nullptr
// (no window yet, headless tests, or not running on X11).
void* toolkit_x11_display();
// The X11 id of the main window; 0 when the toolkit does not run on X11.
unsigned long toolkit_x11_window();

}  // namespace varnwick
