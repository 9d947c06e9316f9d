// A small XDND drag source for the window tests: drags the files given on
// the command line (as a text/uri-list) with the pointer's primary button,
// which the test holds down with xdotool, until the test lets it go.
// Usage: xdnd_source PATH... ; prints the way the drag ended.
#include <cstdio>
#include <string>
#include <vector>

#include "domain/language.hpp"
#include "infra/clipboard.hpp"
#include "platform/xdnd.hpp"

#include <X11/Xlib.h>

int main(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 2;
    // A window of its own stands for the program the drag starts in.
    const Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XFlush(dpy);
    std::vector<std::string> paths(argv + 1, argv + argc);
    auto end = varnwick::platform::xdnd_drag_out(dpy, win, varnwick::encode_uri_list(paths), true);
    if (!end) {
        std::fprintf(stderr, "%s\n", varnwick::word(varnwick::Language::English, end.error().message).c_str());
        return 1;
    }
    using Kind = varnwick::platform::XdndDragEnd::Kind;
    std::printf("%s %s\n",
                end->kind == Kind::Dropped     ? "dropped"
                : end->kind == Kind::Cancelled ? "cancelled"
                                               : "own-window",
                end->action.c_str());
    XCloseDisplay(dpy);
    return end->kind == Kind::Dropped ? 0 : 1;
}
