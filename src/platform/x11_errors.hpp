#pragma once
// Xlib ends the process on a protocol error unless a handler says otherwise.
// Errors on the private connections registered here (a window of another
// program that vanished mid-way) are expected and ignored; errors on other
// connections go to whoever handled them before.

namespace varnwick::platform {

// `display` is an Xlib Display* opened by us.
void x11_ignore_errors_on(void* display);
// Before the connection is closed.
void x11_forget_display(void* display);

}  // namespace varnwick::platform
