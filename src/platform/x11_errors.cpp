/*
 * Routes Xlib errors by connection: the process-wide handler, installed with the first registered
 * display, drops the errors of listed displays and passes others to the handler it replaced. A
 * mutex guards the list.
 */
#include "platform/x11_errors.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace varnwick::platform {
namespace {

std::mutex g_handler_mutex;
std::vector<Display*> g_our_displays;
XErrorHandler g_previous_handler = nullptr;
bool g_handler_installed = false;

int on_x_error(Display* dpy, XErrorEvent* event) {
    {
        // Released before the previous handler runs, which may then call back into these
        // functions.
        std::lock_guard lock(g_handler_mutex);
        if (std::find(g_our_displays.begin(), g_our_displays.end(), dpy) != g_our_displays.end()) return 0;
    }
    return g_previous_handler ? g_previous_handler(dpy, event) : 0;
}

}  // namespace

void x11_ignore_errors_on(void* display) {
    std::lock_guard lock(g_handler_mutex);
    g_our_displays.push_back(static_cast<Display*>(display));
    if (!g_handler_installed) {
        g_previous_handler = XSetErrorHandler(on_x_error);
        g_handler_installed = true;
    }
}

void x11_forget_display(void* display) {
    std::lock_guard lock(g_handler_mutex);
    std::erase(g_our_displays, static_cast<Display*>(display));
}

}  // namespace varnwick::platform
