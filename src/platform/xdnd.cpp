/*
 * Runs a drag of a file list out of the program as the source side of XDND, and reads the
 * pointer's state for the caller. xdnd_drag_out() opens a connection of its own, takes the pointer
 * from the toolkit and blocks in DragSession::run() until the button goes up or the drag is
 * cancelled. On the way moved() picks the window under the pointer and tells it the position,
 * common_event() takes in its answers and hands out the data, and released() settles the outcome.
 * A target gets its next position only after answering the last one. grab() must come before
 * run().
 */
#include "platform/xdnd.hpp"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/x11_errors.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
// Xlib names a macro Status; ours is the result type.
#undef Status

namespace varnwick::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kOurVersion = 5;

// The child of the root that holds `w` (the window manager's frame, or the
// window itself without one).
Window top_level_of(Display* dpy, Window w) {
    for (;;) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
        if (children) XFree(children);
        if (parent == root || parent == None) return w;
        w = parent;
    }
}

// The top-level window under a point of the root window; None over the root.
Window top_level_at(Display* dpy, Window root, int x, int y) {
    int cx = 0, cy = 0;
    Window child = None;
    // With the root as source and destination the coordinates stay the same; the call is made for
    // child, the top-level window at that point.
    if (!XTranslateCoordinates(dpy, root, root, x, y, &cx, &cy, &child)) return None;
    return child;
}

struct Atoms {
    Atom aware, selection, enter, position, status, leave, drop, finished, copy, move, uri_list, targets;
    explicit Atoms(Display* dpy) {
        const char* names[] = {"XdndAware",      "XdndSelection",  "XdndEnter",     "XdndPosition",
                               "XdndStatus",     "XdndLeave",      "XdndDrop",      "XdndFinished",
                               "XdndActionCopy", "XdndActionMove", "text/uri-list", "TARGETS"};
        // The order of the names must match the indexes below; one call fetches all twelve.
        Atom got[12];
        XInternAtoms(dpy, const_cast<char**>(names), 12, False, got);
        aware = got[0], selection = got[1], enter = got[2], position = got[3], status = got[4], leave = got[5];
        drop = got[6], finished = got[7], copy = got[8], move = got[9], uri_list = got[10], targets = got[11];
    }
};

// The XDND version a window speaks, when it takes drops at all.
std::optional<long> xdnd_version(Display* dpy, Window w, Atom aware) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<long> version;
    // Xlib returns format 32 items as longs, the size of Atom, hence the cast. A missing property
    // comes back with type None and leaves version empty.
    if (type == XA_ATOM && format == 32 && count == 1) version = static_cast<long>(*reinterpret_cast<Atom*>(data));
    if (data) XFree(data);
    return version;
}

class DragSession {
public:
    DragSession(Display* dpy, Window toolkit_window, std::string data, bool move_allowed)
        : dpy_(dpy), atoms_(dpy), data_(std::move(data)), move_allowed_(move_allowed) {
        root_ = DefaultRootWindow(dpy_);
        own_top_ = top_level_of(dpy_, toolkit_window);
        toolkit_window_ = toolkit_window;
        XSetWindowAttributes attrs{};
        attrs.event_mask = PropertyChangeMask;
        win_ = XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
                             &attrs);
        cursor_yes_ = XCreateFontCursor(dpy_, XC_hand2);
        cursor_no_ = XCreateFontCursor(dpy_, XC_circle);
    }
    // Also runs after a grab that failed; giving up a grab that isn't held does nothing.
    // Destroying win_ ends the ownership of XdndSelection as well.
    ~DragSession() {
        XUngrabPointer(dpy_, CurrentTime);
        XUngrabKeyboard(dpy_, CurrentTime);
        XFreeCursor(dpy_, cursor_yes_);
        XFreeCursor(dpy_, cursor_no_);
        XDestroyWindow(dpy_, win_);
        XFlush(dpy_);
    }

    bool grab() {
        const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        // The toolkit's ungrab may still be on its way to the server.
        const auto deadline = Clock::now() + std::chrono::milliseconds(500);
        // The pointer can have one grabbing client. Until the old grab is gone the server answers
        // AlreadyGrabbed, so this tries again every 10 ms for half a second.
        while (XGrabPointer(dpy_, root_, False, mask, GrabModeAsync, GrabModeAsync, None, cursor_no_, CurrentTime) !=
               GrabSuccess) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Escape cancels when the keyboard can be had; the drag works without it.
        XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        time_ = server_time();
        // Targets fetch the data through this selection, so it is claimed before the first
        // XdndEnter goes out.
        XSetSelectionOwner(dpy_, atoms_.selection, win_, time_);
        return true;
    }

    XdndDragEnd run() {
        {
            Window r = None, c = None;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            // The pointer may rest after the grab, and then no motion event would name the window
            // already under it.
            XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
            moved(rx, ry, mask);
            // Released before the drag could take the pointer: drop where it is.
            if (!(mask & Button1Mask)) return released(rx, ry, mask);
        }
        for (;;) {
            XEvent ev;
            if (!next_event(ev, Clock::now() + std::chrono::hours(24))) return cancelled();
            switch (ev.type) {
                case MotionNotify:
                    time_ = ev.xmotion.time;
                    moved(ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.state);
                    break;
                case ButtonRelease:
                    if (ev.xbutton.button != Button1) break;
                    time_ = ev.xbutton.time;
                    return released(ev.xbutton.x_root, ev.xbutton.y_root, ev.xbutton.state);
                case KeyPress:
                case KeyRelease: {
                    time_ = ev.xkey.time;
                    const KeySym sym = XLookupKeysym(&ev.xkey, 0);
                    if (ev.type == KeyPress && sym == XK_Escape) return cancelled();
                    // Shift and Ctrl change the action asked for.
                    unsigned state = ev.xkey.state;
                    const unsigned bit = sym == XK_Shift_L || sym == XK_Shift_R       ? ShiftMask
                                         : sym == XK_Control_L || sym == XK_Control_R ? ControlMask
                                                                                      : 0;
                    if (!bit) break;
                    // A key event's state holds the modifiers from before it, so the key itself
                    // has to be added or removed: pressing Shift arrives with state 0 and must
                    // count as ShiftMask.
                    state = ev.type == KeyPress ? (state | bit) : (state & ~bit);
                    moved(x_, y_, state);
                    break;
                }
                default:
                    common_event(ev);
                    break;
            }
        }
    }

private:
    Time server_time() {
        // An empty append makes the server send a PropertyNotify with its time.
        XChangeProperty(dpy_, win_, atoms_.selection, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent ev;
        XWindowEvent(dpy_, win_, PropertyChangeMask, &ev);
        return ev.xproperty.time;
    }

    // Waits for the next event until `deadline`; false when none came.
    bool next_event(XEvent& ev, Clock::time_point deadline) {
        // XPending also flushes the requests and reads the socket, so events already queued in
        // Xlib are found before poll() sleeps. One sleep lasts 200 ms at most.
        while (!XPending(dpy_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
        }
        XNextEvent(dpy_, &ev);
        return true;
    }

    // Events every phase answers: the target's replies and its data requests.
    void common_event(const XEvent& ev) {
        if (ev.type == SelectionRequest) {
            answer(ev.xselectionrequest);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atoms_.status &&
                   static_cast<Window>(ev.xclient.data.l[0]) == target_) {
            // Statuses from a window the pointer has left are sorted out by the id in l[0], so
            // they can't change the state of the new target.
            status_pending_ = false;
            accepted_ = (ev.xclient.data.l[1] & 1) != 0;
            accepted_action_ = static_cast<Atom>(ev.xclient.data.l[4]);
            XChangeActivePointerGrab(dpy_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     accepted_ ? cursor_yes_ : cursor_no_, CurrentTime);
            // The pointer moved while the answer was due; just the latest position is sent, the
            // ones between are skipped.
            if (position_owed_) send_position();
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atoms_.finished &&
                   static_cast<Window>(ev.xclient.data.l[0]) == target_) {
            finished_ = true;
            // Version 5 says what the target did.
            if (version_ >= 5 && (ev.xclient.data.l[1] & 1)) accepted_action_ = static_cast<Atom>(ev.xclient.data.l[2]);
        }
    }

    // Serves TARGETS and text/uri-list in a single property. Data that doesn't fit one request is
    // refused, shown by a reply whose property stays None; there are no INCR pieces here.
    void answer(const XSelectionRequestEvent& req) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        reply.property = None;
        const Atom property = req.property == None ? req.target : req.property;
        if (req.selection == atoms_.selection) {
            if (req.target == atoms_.targets) {
                const Atom offered[] = {atoms_.targets, atoms_.uri_list};
                XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
                reply.property = property;
            } else if (req.target == atoms_.uri_list &&
                       data_.size() <=
                           static_cast<std::size_t>(std::max(XExtendedMaxRequestSize(dpy_), XMaxRequestSize(dpy_))) *
                                   4 -
                               1024) {
                XChangeProperty(dpy_, req.requestor, property, atoms_.uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data_.data()), static_cast<int>(data_.size()));
                reply.property = property;
            }
        }
        XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    // Item 0 of every message sent here is the source's own window, which the target uses to
    // address its replies.
    void send(Window to, Atom type, long l1, long l2, long l3, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.display = dpy_;
        ev.xclient.window = to;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(win_);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy_, to, False, NoEventMask, &ev);
        XFlush(dpy_);
    }

    // Shift alone asks for a move, if the caller allows it; Ctrl, with or without Shift, gives a
    // copy, as does no key.
    Atom wanted_action() const { return move_allowed_ && shift_ && !ctrl_ ? atoms_.move : atoms_.copy; }

    void send_position() {
        position_owed_ = false;
        status_pending_ = true;
        // x goes into the upper 16 bits and y into the lower: 300, 200 becomes 300 * 65536 + 200 =
        // 19661000. The mask keeps the sign bits of a negative y out of the x half.
        send(target_, atoms_.position, 0, (static_cast<long>(x_) << 16) | (y_ & 0xFFFF), static_cast<long>(time_),
             static_cast<long>(wanted_action()));
    }

    // With no target it just clears the state. A pending status is forgotten, as the old target's
    // answer no longer counts and must not hold back the next target's first position.
    void leave_target() {
        if (target_ != None) send(target_, atoms_.leave, 0, 0, 0, 0);
        target_ = None;
        accepted_ = false;
        status_pending_ = false;
        position_owed_ = false;
    }

    // The window that takes drops under the point: the deepest one that says
    // XdndAware on the way down from the top-level window.
    std::pair<Window, long> aware_window_at(int x, int y) {
        // The walk begins at the root, which is itself not asked, and ends at the first window
        // that announces version 3 or later, so windows inside that one aren't looked at.
        Window w = root_;
        for (;;) {
            int cx = 0, cy = 0;
            Window child = None;
            if (!XTranslateCoordinates(dpy_, root_, w, x, y, &cx, &cy, &child)) return {None, 0};
            if (w != root_)
                if (auto v = xdnd_version(dpy_, w, atoms_.aware); v && *v >= 3) return {w, *v};
            if (child == None) return {None, 0};
            w = child;
        }
    }

    void moved(int x, int y, unsigned state) {
        x_ = x, y_ = y;
        shift_ = (state & ShiftMask) != 0;
        ctrl_ = (state & ControlMask) != 0;
        const Window top = top_level_at(dpy_, root_, x, y);
        over_own_ = top != None && top == own_top_;
        const auto [w, version] = over_own_ ? std::pair<Window, long>{None, 0} : aware_window_at(x, y);
        if (w != target_) {
            leave_target();
            if (w != None) {
                target_ = w;
                version_ = std::min(version, kOurVersion);
                // The top byte of l[1] holds the version, 5 << 24 = 83886080. Its lowest bit stays
                // clear, which says that the types are listed in the message itself, here one.
                send(target_, atoms_.enter, version_ << 24, static_cast<long>(atoms_.uri_list), 0, 0);
            }
            XChangeActivePointerGrab(dpy_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     over_own_ ? cursor_yes_ : cursor_no_, CurrentTime);
        }
        if (target_ == None) return;
        // An unanswered position holds back the next, so fast movement can't flood a slow target.
        // common_event() sends the owed one.
        if (status_pending_)
            position_owed_ = true;
        else
            send_position();
    }

    XdndDragEnd cancelled() {
        leave_target();
        return XdndDragEnd{};
    }

    // Tells apart a release over the program's own window, one over nothing that takes drops, and
    // a drop on a target. For the last it waits for the pending status, then for XdndFinished.
    XdndDragEnd released(int x, int y, unsigned state) {
        XdndDragEnd end;
        if (x != x_ || y != y_) moved(x, y, state);
        // Given up before the waits below, so a slow target doesn't keep mouse and keyboard from
        // the user for up to 12 seconds.
        XUngrabPointer(dpy_, CurrentTime);
        XUngrabKeyboard(dpy_, CurrentTime);
        XFlush(dpy_);
        if (over_own_) {
            int wx = 0, wy = 0;
            Window child = None;
            XTranslateCoordinates(dpy_, root_, toolkit_window_, x, y, &wx, &wy, &child);
            end.kind = XdndDragEnd::Kind::OverOwnWindow;
            end.release = X11Pointer{wx, wy, (state & ShiftMask) != 0, (state & ControlMask) != 0, false, false};
            return end;
        }
        if (target_ == None) return end;
        // The answer to the last position decides.
        const auto status_deadline = Clock::now() + std::chrono::seconds(2);
        XEvent ev;
        while ((status_pending_ || position_owed_) && next_event(ev, status_deadline)) common_event(ev);
        // A target that refused or didn't answer within two seconds gets XdndLeave instead of the
        // drop.
        if (!accepted_ || status_pending_) return cancelled();
        send(target_, atoms_.drop, 0, static_cast<long>(time_), 0, 0);
        // The target asks for the data, then says it is done.
        const auto finish_deadline = Clock::now() + std::chrono::seconds(10);
        while (!finished_ && next_event(ev, finish_deadline)) common_event(ev);
        end.kind = XdndDragEnd::Kind::Dropped;
        if (char* name = accepted_action_ != None ? XGetAtomName(dpy_, accepted_action_) : nullptr) {
            end.action = name;
            XFree(name);
        }
        target_ = None;
        return end;
    }

    Display* dpy_;
    Atoms atoms_;
    std::string data_;
    bool move_allowed_;
    Window root_ = None, win_ = None, own_top_ = None, toolkit_window_ = None;
    Cursor cursor_yes_ = None, cursor_no_ = None;
    Time time_ = CurrentTime;
    // Last reported point in root coordinates, kept so that a modifier key or an owed position can
    // be sent without a new motion event.
    int x_ = 0, y_ = 0;
    bool shift_ = false, ctrl_ = false, over_own_ = false;
    Window target_ = None;
    long version_ = 0;
    // status_pending_ means a position awaits its answer, position_owed_ that a newer one waits
    // behind it; moved() sets the second only while the first is set.
    bool status_pending_ = false, position_owed_ = false, accepted_ = false, finished_ = false;
    Atom accepted_action_ = None;
};

void release_primary_button(Display* dpy, Window window) {
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    XEvent ev{};
    ev.xbutton.type = ButtonRelease;
    ev.xbutton.display = dpy;
    ev.xbutton.window = window;
    ev.xbutton.root = root;
    ev.xbutton.time = CurrentTime;
    ev.xbutton.x = wx, ev.xbutton.y = wy, ev.xbutton.x_root = rx, ev.xbutton.y_root = ry;
    // The state of a release event shows the buttons as they were just before it, so button 1
    // counts as down here.
    ev.xbutton.state = mask | Button1Mask;
    ev.xbutton.button = Button1;
    ev.xbutton.same_screen = True;
    XSendEvent(dpy, window, False, ButtonReleaseMask, &ev);
    XFlush(dpy);
}

}  // namespace

std::optional<X11Pointer> x11_pointer(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || window == 0) return std::nullopt;
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen.
    if (!XQueryPointer(dpy, window, &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    X11Pointer p;
    p.x = wx, p.y = wy;
    p.shift = (mask & ShiftMask) != 0;
    p.ctrl = (mask & ControlMask) != 0;
    p.primary_down = (mask & Button1Mask) != 0;
    const Window top = top_level_at(dpy, root, rx, ry);
    // Top-level windows are compared, as the window manager's frame would otherwise count as
    // another window. The bare root counts as no other window.
    p.over_other_window = top != None && top != top_level_of(dpy, window);
    return p;
}

Result<XdndDragEnd> xdnd_drag_out(void* display, unsigned long window, const std::string& uri_list, bool move_allowed) {
    auto* toolkit = static_cast<Display*>(display);
    const auto refused = [] { return Error(ErrorKind::Other, msg("Could not start dragging to another program")); };
    if (!toolkit || window == 0) return refused();
    // A second connection to the same display keeps the drag's events apart from the toolkit's
    // queue.
    Display* dpy = XOpenDisplay(XDisplayString(toolkit));
    if (!dpy) return refused();
    x11_ignore_errors_on(dpy);
    // The toolkit's window holds the pointer since the button went down.
    XUngrabPointer(toolkit, CurrentTime);
    // Without the flush the ungrab could stay in the toolkit's buffer while grab() waits for it on
    // the other connection.
    XFlush(toolkit);
    Result<XdndDragEnd> result = refused();
    {
        // The inner block destroys the session, and with it its window and cursors, while the
        // connection is still open.
        DragSession session(dpy, static_cast<Window>(window), uri_list, move_allowed);
        if (session.grab()) result = session.run();
    }
    XCloseDisplay(dpy);
    x11_forget_display(dpy);
    // The toolkit never saw the button go up (the drag held the pointer):
    // tell it, or it takes the next press for one it already has.
    release_primary_button(toolkit, static_cast<Window>(window));
    return result;
}

}  // namespace varnwick::platform
