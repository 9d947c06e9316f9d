// A small XDND drop target for the window tests: a window at the given place
// that takes one drop of "text/uri-list", writes the bytes it received to a
// file and ends. Usage: xdnd_target X Y WIDTH HEIGHT OUT_FILE
// Prints "ready" once the window is mapped; ends with 1 after 30 s unused.
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// Exit codes: 0 after a drop was received, 1 when the source refused the data or time ran out, 2
// for wrong arguments or no display.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: xdnd_target X Y WIDTH HEIGHT OUT_FILE\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 2;
    const Window root = DefaultRootWindow(dpy);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0x3366cc;
    // StructureNotifyMask brings the MapNotify behind "ready". Client messages and SelectionNotify
    // arrive whatever the mask.
    attrs.event_mask = StructureNotifyMask | PropertyChangeMask;
    const Window win =
        XCreateWindow(dpy, root, std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    auto atom = [dpy](const char* n) { return XInternAtom(dpy, n, False); };
    const Atom aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition"),
               status = atom("XdndStatus"), drop = atom("XdndDrop"), finished = atom("XdndFinished"),
               leave = atom("XdndLeave"), selection = atom("XdndSelection"), uri_list = atom("text/uri-list"),
               copy = atom("XdndActionCopy"), received = atom("RECEIVED");
    // Xlib takes format 32 data as an array of C longs, so the version is held in an Atom, which
    // is an unsigned long, and not in an int. It is set before mapping, so a source finds it as
    // soon as the window shows.
    const Atom version = 5;
    XChangeProperty(dpy, win, aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
    XMapWindow(dpy, win);
    XFlush(dpy);
    // Both are kept between messages: SelectionNotify names neither the drag's source window nor
    // its action, yet the closing reply needs them.
    Window source = None;
    Atom action = copy;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Sends the source a message with this window in l[0]. The meaning of the rest depends on the
    // type: XdndStatus has the accept bit in l[1] and the action in l[4], XdndFinished has success
    // in l[1] and the action in l[2].
    auto reply = [&](Atom type, long l1, long l2, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = source;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(win);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy, source, False, NoEventMask, &ev);
        XFlush(dpy);
    };
    while (std::chrono::steady_clock::now() < deadline) {
        // XNextEvent would block past the deadline, so with an empty queue the loop waits on the
        // connection for at most 100 ms and then checks the time again.
        if (!XPending(dpy)) {
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == MapNotify) {
            std::printf("ready\n");
            // Flushed at once, since a piped stdout is buffered and a waiting test would not see
            // the line.
            std::fflush(stdout);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == enter) {
            source = static_cast<Window>(ev.xclient.data.l[0]);
            // The protocol version is the top byte of the 32-bit value: 0x05000000 >> 24 prints 5.
            std::printf("enter version %ld\n", static_cast<unsigned long>(ev.xclient.data.l[1]) >> 24);
            std::fflush(stdout);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == position) {
            source = static_cast<Window>(ev.xclient.data.l[0]);
            action = static_cast<Atom>(ev.xclient.data.l[4]);
            // Accept, with the action the source asks for.
            reply(status, 1, 0, static_cast<long>(action));
        } else if (ev.type == ClientMessage && ev.xclient.message_type == leave) {
            std::printf("leave\n");
            std::fflush(stdout);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == drop) {
            source = static_cast<Window>(ev.xclient.data.l[0]);
            // The request carries the drop's own timestamp from l[2]. The data is not here yet:
            // the owner stores it in the RECEIVED property, and SelectionNotify reports that in a
            // later turn of the loop.
            XConvertSelection(dpy, selection, uri_list, received, win, static_cast<Time>(ev.xclient.data.l[2]));
            XFlush(dpy);
        } else if (ev.type == SelectionNotify) {
            // Property None is how a selection owner says that it could not convert the data.
            if (ev.xselection.property == None) {
                std::fprintf(stderr, "the source refused the data\n");
                return 1;
            }
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length counts 32-bit units, so 1 << 24 allows 64 MiB. True deletes the property
            // once it has been read to its end.
            XGetWindowProperty(dpy, win, received, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                               &data);
            // The temporary stream closes at the end of this statement, so the file is complete
            // before "dropped" is printed.
            std::ofstream(argv[5], std::ios::binary)
                .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(count));
            if (data) XFree(data);
            char* name = XGetAtomName(dpy, action);
            std::printf("dropped %s\n", name ? name : "?");
            if (name) XFree(name);
            std::fflush(stdout);
            // Sent after the data has been read, because it tells the source that the drag is
            // over.
            reply(finished, 1, static_cast<long>(action), 0);
            XCloseDisplay(dpy);
            return 0;
        }
    }
    std::fprintf(stderr, "no drop within 30 s\n");
    return 1;
}
