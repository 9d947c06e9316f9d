/*
 * Offers data on the X11 CLIPBOARD selection and reads it back, using one connection for each
 * direction. own() leaves the data in pending, wakes the service thread through a pipe and sleeps
 * until run() has tried to take the selection; that thread then answers requestors from data.
 * targets() and read() work on the caller's thread and go through convert(), which asks the
 * current owner over the reader connection. As serving and reading share no connection, a read can
 * be answered by this object's own service thread. mutex guards the hand-over, reader_mutex the
 * reading side.
 */
#include "platform/x11_clipboard.hpp"
#include "platform/thread_name.hpp"
#include "platform/x11_errors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// The full connection record: which resource ids belong to a connection.
#include <X11/Xlibint.h>
// Xlib names a macro Status; ours is the result type.
#undef Status
#undef min
#undef max

namespace varnwick::platform {
namespace {

Error clipboard_error(const TextKey& text) { return Error(ErrorKind::Other, msg_of(text)); }

// One connection with an unmapped window of its own.
struct Connection {
    Display* dpy = nullptr;
    Window win = None;

    bool open(const std::string& name) {
        dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!dpy) return false;
        x11_ignore_errors_on(dpy);
        XSetWindowAttributes attrs{};
        // Property changes on this window carry the server time for take_ownership() and announce
        // the INCR pieces that convert() waits for.
        attrs.event_mask = PropertyChangeMask;
        win = XCreateWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &attrs);
        XFlush(dpy);
        return true;
    }
    void close() {
        if (!dpy) return;
        if (win != None) XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
        x11_forget_display(dpy);
        dpy = nullptr;
    }
    Atom atom(const std::string& name) const { return XInternAtom(dpy, name.c_str(), False); }
};

// An answer that goes out in INCR pieces because it is larger than one request.
struct IncrTransfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    // A copy of the bytes, so a transfer goes on when the clipboard changes owner and State::data
    // is cleared.
    std::string data;
    std::size_t offset = 0;
};

}  // namespace

struct X11Clipboard::State {
    Connection service;
    Connection reader;
    // Held for a whole read: replies arrive on one window and one property, so two conversions at
    // once would take each other's answers.
    std::mutex reader_mutex;
    Atom clipboard = None, targets = None, timestamp = None, incr = None, stamp_property = None, read_property = None;
    std::size_t piece = 0;
    // The window toolkit's connection: the resource-id range of its windows.
    std::optional<std::pair<XID, XID>> toolkit_ids;  // base, mask

    // Pipe whose read end sits in the poll() of run(); a byte written by own() or the destructor
    // ends the wait.
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> owned{false};
    // False once the service thread ended (the display went away).
    std::atomic<bool> serving{true};

    // Hand-over of an own() call to the service thread.
    std::mutex mutex;
    std::condition_variable cv;
    // Set by own() under mutex and swapped out by run(); a second call before that replaces the
    // first one's data.
    std::optional<SelectionData> pending;
    // Empty while a request is open. run() fills it with false when it ends, so a waiting own()
    // doesn't sit out its timeout.
    std::optional<bool> own_result;

    // Service thread only.
    SelectionData data;
    Time owned_since = CurrentTime;
    std::list<IncrTransfer> transfers;

    void run();
    void take_ownership(SelectionData next);
    void answer(const XSelectionRequestEvent& req);
    void continue_transfer(const XPropertyEvent& ev);
};

void X11Clipboard::State::take_ownership(SelectionData next) {
    Display* dpy = service.dpy;
    // A server time for the ownership: an empty append makes the server send
    // a PropertyNotify that carries it.
    XChangeProperty(dpy, service.win, stamp_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    // XWindowEvent takes property events of this window alone; requests and events of other
    // windows stay queued for run(). It blocks until the stamp arrives.
    do {
        XWindowEvent(dpy, service.win, PropertyChangeMask, &ev);
    } while (ev.xproperty.atom != stamp_property);
    owned_since = ev.xproperty.time;
    data = std::move(next);
    XSetSelectionOwner(dpy, clipboard, service.win, owned_since);
    // XSetSelectionOwner reports nothing back, and the server ignores a request with a time older
    // than the last owner change, so the owner is asked for.
    bool ok = XGetSelectionOwner(dpy, clipboard) == service.win;
    if (!ok) data.clear();
    owned = ok;
    std::lock_guard lock(mutex);
    own_result = ok;
    cv.notify_all();
}

// Writes the requested data into a property of the requestor's window, then sends a
// SelectionNotify naming that property. A reply whose property is still None tells the requestor
// it was refused: another selection, an unknown target or ownership lost.
void X11Clipboard::State::answer(const XSelectionRequestEvent& req) {
    Display* dpy = service.dpy;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    reply.property = None;
    // Obsolete clients leave the property out and mean the target.
    Atom property = req.property == None ? req.target : req.property;
    if (owned && req.selection == clipboard) {
        if (req.target == targets) {
            // Xlib takes format 32 data as an array of long, even where long has 64 bits, so atoms
            // and times are widened rather than stored as 32-bit integers.
            std::vector<long> atoms{static_cast<long>(targets), static_cast<long>(timestamp)};
            for (const auto& [name, bytes] : data) atoms.push_back(static_cast<long>(service.atom(name)));
            XChangeProperty(dpy, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            reply.property = property;
        } else if (req.target == timestamp) {
            long t = static_cast<long>(owned_since);
            XChangeProperty(dpy, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&t), 1);
            reply.property = property;
        } else {
            for (const auto& [name, bytes] : data) {
                if (service.atom(name) != req.target) continue;
                if (bytes.size() <= piece) {
                    XChangeProperty(dpy, req.requestor, property, req.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
                } else {
                    long size = static_cast<long>(bytes.size());
                    // Selected before the property is written, so its deletion can't go unnoticed.
                    // Event masks are kept per client, which leaves the requestor's own choice as
                    // it is.
                    XSelectInput(dpy, req.requestor, PropertyChangeMask);
                    XChangeProperty(dpy, req.requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    transfers.push_back(IncrTransfer{req.requestor, property, req.target, bytes, 0});
                }
                reply.property = property;
                break;
            }
        }
    }
    XEvent out;
    out.xselection = reply;
    XSendEvent(dpy, req.requestor, False, NoEventMask, &out);
    XFlush(dpy);
}

// Sends the next piece when the requestor deletes the previous one. With piece at 262144 and
// 600000 bytes of data, the deletions bring 262144, 262144, 75712 and then 0 bytes, after which
// the entry is erased.
void X11Clipboard::State::continue_transfer(const XPropertyEvent& ev) {
    if (ev.state != PropertyDelete) return;
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
        if (it->requestor != ev.window || it->property != ev.atom) continue;
        std::size_t n = std::min(piece, it->data.size() - it->offset);
        XChangeProperty(service.dpy, it->requestor, it->property, it->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->data.data() + it->offset), static_cast<int>(n));
        it->offset += n;
        // The empty piece after the last one ends the transfer.
        if (n == 0) {
            XSelectInput(service.dpy, it->requestor, NoEventMask);
            transfers.erase(it);
        }
        XFlush(service.dpy);
        return;
    }
}

void X11Clipboard::State::run() {
    Display* dpy = service.dpy;
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
    while (!stop) {
        std::optional<SelectionData> next;
        {
            std::lock_guard lock(mutex);
            next.swap(pending);
        }
        if (next) take_ownership(std::move(*next));
        // Emptied before poll(): round trips such as XInternAtom may already have moved events
        // from the socket into Xlib's queue, where poll() can't see them.
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            switch (ev.type) {
                case SelectionRequest:
                    answer(ev.xselectionrequest);
                    break;
                case SelectionClear:
                    if (ev.xselectionclear.selection == clipboard) {
                        owned = false;
                        data.clear();
                    }
                    break;
                case PropertyNotify:
                    continue_transfer(ev.xproperty);
                    break;
                default:
                    break;
            }
        }
        // Requests still in Xlib's buffer would otherwise wait there for as long as poll() sleeps.
        XFlush(dpy);
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            // The pipe is non-blocking, so this ends once it is empty. A byte written later makes
            // the next poll() return at once, and no wake-up gets lost.
            while (::read(wake[0], buf, sizeof buf) > 0) {}
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
    owned = false;
    // Set before the lock is taken: an own() that gets the mutex later sees it and fails at once,
    // while one already waiting gets its result below.
    serving = false;
    std::lock_guard lock(mutex);
    if (!own_result) own_result = false;
    cv.notify_all();
}

X11Clipboard::X11Clipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}

Result<std::unique_ptr<X11Clipboard>> X11Clipboard::open(const std::string& display_name, void* toolkit_display) {
    auto state = std::make_unique<State>();
    std::string name = display_name;
    if (toolkit_display) {
        auto* toolkit = static_cast<Display*>(toolkit_display);
        // Xlib builds the ids of a client's windows from this base plus bits within the mask,
        // which lets convert() recognise the toolkit's windows.
        state->toolkit_ids = std::make_pair(toolkit->resource_base, toolkit->resource_mask);
        if (name.empty()) name = x11_display_name(toolkit_display);
    }
    if (!state->service.open(name) || !state->reader.open(name)) {
        state->service.close();
        return Error(ErrorKind::NotConnected, msg("The clipboard cannot be reached: no X display"));
    }
    Connection& c = state->service;
    state->clipboard = c.atom("CLIPBOARD");
    state->targets = c.atom("TARGETS");
    state->timestamp = c.atom("TIMESTAMP");
    state->incr = c.atom("INCR");
    state->stamp_property = c.atom("VARNWICK_TIMESTAMP");
    state->read_property = state->reader.atom("VARNWICK_SELECTION");
    // Both calls count in 4-byte units, and the extended one gives 0 without the BIG-REQUESTS
    // extension. A limit of 65535 units gives 65535 * 4 - 1024 = 261116 bytes, with 1024 left for
    // the request header; larger limits are capped at 262144.
    long max_request = XExtendedMaxRequestSize(c.dpy);
    if (max_request == 0) max_request = XMaxRequestSize(c.dpy);
    state->piece = std::min<std::size_t>(static_cast<std::size_t>(max_request) * 4 - 1024, 256 * 1024);
    if (::pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        state->service.close();
        state->reader.close();
        return Error(ErrorKind::Other, std::strerror(errno));
    }
    State* raw = state.get();
    state->thread = std::thread([raw] {
        platform::name_this_thread("x11-clipboard");
        raw->run();
    });
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(state)));
}

X11Clipboard::~X11Clipboard() {
    // stop is set before the byte is written, so the woken thread finds it. The join comes before
    // the closing because run() uses the connection and the pipe.
    state_->stop = true;
    (void)!::write(state_->wake[1], "x", 1);
    state_->thread.join();
    state_->service.close();
    state_->reader.close();
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
}

// Blocks until the service thread reports back, five seconds at most. wait_for releases the mutex
// while it sleeps, which take_ownership() needs to store the result.
Status X11Clipboard::own(SelectionData data) {
    std::unique_lock lock(state_->mutex);
    if (!state_->serving) {
        return clipboard_error(text_key("The clipboard cannot be reached: no X display"));
    }
    state_->pending = std::move(data);
    state_->own_result.reset();
    (void)!::write(state_->wake[1], "x", 1);
    bool done = state_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return state_->own_result.has_value(); });
    if (!done || !*state_->own_result) {
        return clipboard_error(text_key("The clipboard is busy with another program. Try again"));
    }
    return {};
}

bool X11Clipboard::owns() const { return state_->owned; }

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the first event on the reader's window that `match` accepts.
template <class Match>
bool wait_event(Display* dpy, Clock::time_point deadline, XEvent& ev, Match match) {
    while (true) {
        while (XPending(dpy) > 0) {
            // Events that don't match are dropped. That discards the property event of an INCR
            // announcement, which comes ahead of the SelectionNotify.
            XNextEvent(dpy, &ev);
            if (match(ev)) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    }
}

struct PropertyValue {
    Atom type = None;
    int format = 0;
    std::string bytes;        // format 8
    std::vector<long> items;  // format 32 (Xlib hands them as longs)
};

// Reads a property whole, then deletes it. The deletion is also the signal that makes an INCR
// owner send its next piece, so it must come after the last read.
PropertyValue take_property(Display* dpy, Window win, Atom property) {
    PropertyValue v;
    long offset = 0;
    while (true) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* raw = nullptr;
        // Offset and length count in 32-bit units whatever the format, so one round fetches up to
        // 4 MiB; a full format 8 round of 4194304 bytes moves the offset by 1048576.
        if (XGetWindowProperty(dpy, win, property, offset, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                               &after, &raw) != Success) {
            break;
        }
        v.type = type;
        v.format = format;
        if (raw) {
            if (format == 8) {
                v.bytes.append(reinterpret_cast<const char*>(raw), count);
                offset += static_cast<long>(count) / 4;
            } else if (format == 32) {
                const long* items = reinterpret_cast<const long*>(raw);
                v.items.insert(v.items.end(), items, items + count);
                offset += static_cast<long>(count);
            } else if (format == 16) {
                v.bytes.append(reinterpret_cast<const char*>(raw), count * sizeof(short));
                offset += static_cast<long>(count) / 2;
            }
            XFree(raw);
        }
        if (after == 0 || count == 0) break;
        // A format 8 read ends on a whole 32-bit boundary except at the end.
    }
    XDeleteProperty(dpy, win, property);
    XFlush(dpy);
    return v;
}

}  // namespace

// Asks the owner for one target and collects the answer, INCR pieces included.
static Result<std::optional<PropertyValue>> convert(X11Clipboard::State& s, Atom target,
                                                    std::chrono::milliseconds timeout);

// No owner, a refusal and the toolkit holding the clipboard all give an empty list; a timeout
// gives an error.
Result<std::vector<std::string>> X11Clipboard::targets(std::chrono::milliseconds timeout) {
    std::lock_guard lock(state_->reader_mutex);
    auto v = convert(*state_, state_->targets, timeout);
    if (!v) return std::move(v).take_error();
    std::vector<std::string> names;
    if (!*v) return names;
    for (long item : (*v)->items) {
        // 0 is None, not an atom, and asking for its name would be a protocol error.
        if (item == 0) continue;
        char* name = XGetAtomName(state_->reader.dpy, static_cast<Atom>(item));
        if (!name) continue;
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}

Result<std::optional<std::string>> X11Clipboard::read(const std::string& target, std::chrono::milliseconds timeout) {
    std::lock_guard lock(state_->reader_mutex);
    auto v = convert(*state_, state_->reader.atom(target), timeout);
    if (!v) return std::move(v).take_error();
    if (!*v) return std::optional<std::string>();
    // The bytes come from format 8 and 16 answers; a format 32 answer, such as a list of atoms,
    // gives an empty string.
    return std::optional<std::string>(std::move((*v)->bytes));
}

static Result<std::optional<PropertyValue>> convert(X11Clipboard::State& s, Atom target,
                                                    std::chrono::milliseconds timeout) {
    Display* dpy = s.reader.dpy;
    Window win = s.reader.win;
    Atom property = s.read_property;
    auto busy = [] { return clipboard_error(text_key("The clipboard is busy with another program. Try again")); };
    if (s.toolkit_ids) {
        Window owner = XGetSelectionOwner(dpy, s.clipboard);
        auto [base, mask] = *s.toolkit_ids;
        // An id keeps its client's base once the mask bits are removed: with base 0x4400000 and
        // mask 0x1fffff, owner 0x4400007 gives 0x4400000 and counts as the toolkit's.
        if (owner != None && (owner & ~mask) == base) return std::optional<PropertyValue>();
    }
    XDeleteProperty(dpy, win, property);
    XConvertSelection(dpy, s.clipboard, target, property, win, CurrentTime);
    XFlush(dpy);
    auto deadline = Clock::now() + timeout;
    XEvent ev;
    if (!wait_event(dpy, deadline, ev, [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == win && e.xselection.selection == s.clipboard;
        })) {
        return busy();
    }
    if (ev.xselection.property == None) return std::optional<PropertyValue>();
    PropertyValue first = take_property(dpy, win, property);
    if (first.type != s.incr) return std::optional<PropertyValue>(std::move(first));
    // INCR: deleting the property asked for the first piece; each piece
    // arrives as a new value, and an empty one ends the data.
    PropertyValue whole;
    while (true) {
        // The timeout starts afresh for each piece, so it limits the gap between pieces and not
        // the whole transfer.
        deadline = Clock::now() + timeout;
        if (!wait_event(dpy, deadline, ev, [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == win && e.xproperty.atom == property &&
                       e.xproperty.state == PropertyNewValue;
            })) {
            return busy();
        }
        PropertyValue piece = take_property(dpy, win, property);
        if (piece.bytes.empty() && piece.items.empty()) break;
        whole.type = piece.type;
        whole.format = piece.format;
        whole.bytes += piece.bytes;
        whole.items.insert(whole.items.end(), piece.items.begin(), piece.items.end());
    }
    return std::optional<PropertyValue>(std::move(whole));
}

std::string x11_display_name(void* display) {
    if (!display) return {};
    const char* name = XDisplayString(static_cast<Display*>(display));
    return name ? name : "";
}

}  // namespace varnwick::platform
