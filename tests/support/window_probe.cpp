// The window tests' eyes: finds the program's window, reads its title, takes
// screenshots and counts pixels, each in one short process that talks to the
// X server directly. The tests poll these many times a second; starting
// xdotool, xprop and ImageMagick's import, convert and compare for every poll
// cost more processor time than the program under test.
//
//   window_probe find CLASS [SECONDS]       the first window whose WM_CLASS
//                                           instance is CLASS (waits for it)
//   window_probe title WINDOW               its _NET_WM_NAME (UTF-8)
//   window_probe wait-title WINDOW TEXT SECONDS
//   window_probe shot WINDOW|root FILE [LOOKS]
//                                           the window as an RGB PNG, once the
//                                           program has drawn its frames (see
//                                           below), else once it looks the same
//                                           twice in a row (at most LOOKS more
//                                           looks, default 10)
//   window_probe differ A B WxH+X+Y         pixels that differ in the region
//                                           (as `compare -metric AE`)
//   window_probe like FILE COLOUR FUZZ% [WxH+X+Y]
//                                           pixels within FUZZ of #RRGGBB (as
//                                           `convert -fuzz F% … -opaque C`)
//   window_probe changed|settled WINDOW BASE NAME WxH+X+Y LIMIT [TRIES]
//                                           shots into NAME until it differs
//                                           from BASE in the region by more
//                                           (changed) or less (settled) than
//                                           LIMIT pixels and the program has
//                                           drawn its frames (or the window
//                                           looks the same twice); exit 1 if
//                                           it never does
//   window_probe idle TRACE SINCE_US MIN_FRAMES [BUSY_FRAMES [SECONDS [PID]]]
//                                           waits until the program writing the
//                                           frame trace TRACE has drawn
//                                           MIN_FRAMES frames that began at or
//                                           after SINCE_US (wall clock, µs) and
//                                           then drew nothing for a while; a
//                                           program that keeps drawing is done
//                                           after BUSY_FRAMES frames more, begun
//                                           after the call (default 8, 0:
//                                           never). Exit 1 after
//                                           SECONDS (default 60), 3 when no
//                                           such frame came within 2 s, 4 once
//                                           PID has ended
//   window_probe close WINDOW               asks the window to close, as a
//                                           window manager's close button does
//                                           (WM_DELETE_WINDOW)
//   window_probe take-focus SECONDS         a small window of its own that takes
//                                           the keyboard focus, as another
//                                           program's would; says "focused" once
//                                           it has it, stays SECONDS (or until
//                                           ended), then goes
//   window_probe kill-at-move FOLDER PID COUNT SECONDS
//                                           says "watching" once it watches
//                                           FOLDER, then sends PID SIGKILL as
//                                           soon as COUNT names have been moved
//                                           into FOLDER (renames in it), and
//                                           says how many it had seen by then;
//                                           exit 1 after SECONDS without them.
//                                           A batch of thousands of renames
//                                           takes a few milliseconds: a poll
//                                           would miss it, the kernel's queue
//                                           of events does not
//
// The program writes one line per frame to the file VARNWICK_FRAME_TRACE names
// (when its frame began, when its own work was done, when the frame was on
// screen; µs of the wall clock), begun as the frame begins: a line without
// its end is a frame in progress. With that variable set, shot, changed and
// settled look at the window when a frame has ended and the program has gone
// quiet, instead of looking every tenth of a second until two looks agree,
// and their bounds grow with the frames a slow machine takes to draw.
//
// Exit status 0 on success, 1 when a wait or condition failed, 2 on misuse.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <malloc.h>
#include <png.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    // width * height * 3 samples of 8 bits, as the screen and the shots have
    // them (ImageMagick's 16-bit samples are these times 257).
    std::vector<std::uint8_t> rgb;
};

struct Rect {
    int width, height, x, y;
};

[[noreturn]] void misuse(const char* what) {
    std::fprintf(stderr, "window_probe: %s\n", what);
    std::exit(2);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Display* open_display() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) misuse("cannot open the display");
    return d;
}

// X errors (a window that went away between two requests) must not end the
// process: the callers poll and try again.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Window parse_window(Display* d, const char* text) {
    if (std::strcmp(text, "root") == 0) return DefaultRootWindow(d);
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 0);
    if (!end || *end || id == 0) misuse("not a window id");
    return Window(id);
}

std::optional<std::string> class_instance(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return std::nullopt;
    std::string out = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

// Depth first from the root, children in stacking order, as xdotool searches.
Window find_class(Display* d, Window under, const std::string& instance) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, under, &root_return, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (class_instance(d, children[i]) == instance)
            found = children[i];
        else
            found = find_class(d, children[i], instance);
    }
    if (children) XFree(children);
    return found;
}

std::string title_of(Display* d, Window w) {
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, name, 0, 1 << 16, False, utf8, &type, &format, &items, &left, &data) == Success &&
        data) {
        if (type == utf8 && format == 8) out.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return out;
}

int channel_shift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// A window's pixels through shared memory: the server writes them once into
// a segment kept for the process's later looks, where a plain XGetImage
// sends megabytes through the socket that Xlib then copies again.
class SharedImage {
public:
    ~SharedImage() { release(); }
    // The window's pixels, or null when shared memory is not to be had (the
    // caller then asks the plain way). Valid until the next call.
    XImage* get(Display* d, Window w, const XWindowAttributes& a) {
        if (failed_ || !XShmQueryExtension(d)) return nullptr;
        if (!image_ || image_->width != a.width || image_->height != a.height || depth_ != a.depth) {
            release();
            if (!attach(d, a)) {
                failed_ = true;
                return nullptr;
            }
        }
        if (!XShmGetImage(d, w, image_, 0, 0, AllPlanes)) return nullptr;
        return image_;
    }

private:
    bool attach(Display* d, const XWindowAttributes& a) {
        image_ = XShmCreateImage(d, a.visual, unsigned(a.depth), ZPixmap, nullptr, &info_, unsigned(a.width),
                                 unsigned(a.height));
        if (!image_) return false;
        display_ = d;
        depth_ = a.depth;
        info_.shmid =
            shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * std::size_t(image_->height), IPC_CREAT | 0600);
        if (info_.shmid < 0) return false;
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
            info_.shmaddr = image_->data = nullptr;
            return false;
        }
        info_.readOnly = False;
        attached_ = XShmAttach(d, &info_) != 0;
        XSync(d, False);
        // Gone with the last detach, however the process ends.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        return attached_;
    }
    void release() {
        if (attached_) XShmDetach(display_, &info_);
        attached_ = false;
        if (info_.shmaddr) shmdt(info_.shmaddr);
        if (info_.shmid >= 0 && !info_.shmaddr) shmctl(info_.shmid, IPC_RMID, nullptr);
        info_ = XShmSegmentInfo{};
        info_.shmid = -1;
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        image_ = nullptr;
    }

    Display* display_ = nullptr;
    XShmSegmentInfo info_{0, -1, nullptr, False};
    XImage* image_ = nullptr;
    int depth_ = 0;
    bool attached_ = false;
    bool failed_ = false;
};

SharedImage& shared_image() {
    static SharedImage image;
    return image;
}

std::optional<Picture> grab(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
    XImage* shared = shared_image().get(d, w, a);
    XImage* image = shared ? shared : XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    struct Release {
        XImage* image;
        bool own;
        ~Release() {
            if (own) XDestroyImage(image);
        }
    } release{image, shared == nullptr};
    Picture p;
    p.width = image->width;
    p.height = image->height;
    p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
    const int rs = channel_shift(image->red_mask), gs = channel_shift(image->green_mask),
              bs = channel_shift(image->blue_mask);
    std::uint8_t* out = p.rgb.data();
    // The server's usual layout, read straight from the rows: XGetPixel per
    // pixel cost more than everything else a look does.
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
        image->green_mask == 0xff00 && image->blue_mask == 0xff) {
        for (int y = 0; y < p.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                              std::size_t(y) * std::size_t(image->bytes_per_line);
            for (int x = 0; x < p.width; ++x, row += 4) {
                *out++ = row[2];
                *out++ = row[1];
                *out++ = row[0];
            }
        }
        return p;
    }
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const unsigned long px = XGetPixel(image, x, y);
            *out++ = std::uint8_t((px & image->red_mask) >> rs);
            *out++ = std::uint8_t((px & image->green_mask) >> gs);
            *out++ = std::uint8_t((px & image->blue_mask) >> bs);
        }
    }
    return p;
}

bool write_png(const std::string& path, const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(p.width);
    image.height = png_uint_32(p.height);
    image.format = PNG_FORMAT_RGB;
    // Shots are written many times a second and read once or twice.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Written under another name and renamed: a reader never sees half a file.
    const std::string part = path + ".part";
    if (!png_image_write_to_file(&image, part.c_str(), 0, p.rgb.data(), 0, nullptr)) return false;
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// Any PNG (palette, grey, 8 or 16 bits, alpha) as 8-bit RGB without colour
// management: the tests compare stored samples, as ImageMagick does (the
// shots they compare have 8 bits).
std::optional<Picture> read_png(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        std::fclose(f);
        return std::nullopt;
    }
    Picture p;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return std::nullopt;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    p.width = int(png_get_image_width(png, info));
    p.height = int(png_get_image_height(png, info));
    if (png_get_rowbytes(png, info) != std::size_t(p.width) * 3) png_error(png, "unexpected row layout");
    p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
    rows.resize(std::size_t(p.height));
    for (int y = 0; y < p.height; ++y)
        rows[std::size_t(y)] = reinterpret_cast<png_bytep>(p.rgb.data() + std::size_t(y) * std::size_t(p.width) * 3);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
}

Picture must_read(const std::string& path) {
    auto p = read_png(path);
    if (!p) misuse(("cannot read " + path).c_str());
    return *p;
}

Rect parse_region(const char* text) {
    Rect r{};
    if (std::sscanf(text, "%dx%d+%d+%d", &r.width, &r.height, &r.x, &r.y) != 4) misuse("a region is WxH+X+Y");
    return r;
}

// The region within the picture, as `convert -crop` clips it.
Rect clip(Rect r, const Picture& p) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.width, p.width), y1 = std::min(r.y + r.height, p.height);
    return {std::max(x1 - x0, 0), std::max(y1 - y0, 0), x0, y0};
}

// Pixels whose samples differ in the region; -1 when the clipped regions
// differ in size (compare refuses those).
long differing(const Picture& a, const Picture& b, Rect r) {
    const Rect ra = clip(r, a), rb = clip(r, b);
    if (ra.width != rb.width || ra.height != rb.height) return -1;
    long count = 0;
    for (int y = 0; y < ra.height; ++y) {
        const std::uint8_t* pa = a.rgb.data() + (std::size_t(ra.y + y) * std::size_t(a.width) + std::size_t(ra.x)) * 3;
        const std::uint8_t* pb = b.rgb.data() + (std::size_t(rb.y + y) * std::size_t(b.width) + std::size_t(rb.x)) * 3;
        for (int x = 0; x < ra.width; ++x, pa += 3, pb += 3) {
            if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2]) ++count;
        }
    }
    return count;
}

// ImageMagick's colour fuzz: a colour is like another while the summed
// squares of their channel differences (16-bit samples) stay within three
// times the square of FUZZ percent of 65536 (as ImageMagick reads "-fuzz").
long like(const Picture& p, Rect r, const std::uint8_t colour[3], double fuzz_percent) {
    const Rect c = clip(r, p);
    const double fuzz = std::max(fuzz_percent / 100.0 * 65536.0, std::sqrt(0.5));
    const double limit = 3 * fuzz * fuzz;
    long count = 0;
    for (int y = 0; y < c.height; ++y) {
        const std::uint8_t* px = p.rgb.data() + (std::size_t(c.y + y) * std::size_t(p.width) + std::size_t(c.x)) * 3;
        for (int x = 0; x < c.width; ++x, px += 3) {
            double distance = 0;
            for (int k = 0; k < 3; ++k) {
                const double delta = 257.0 * (double(px[k]) - double(colour[k]));
                distance += delta * delta;
            }
            if (distance <= limit) ++count;
        }
    }
    return count;
}

void parse_colour(const char* text, std::uint8_t out[3]) {
    unsigned r = 0, g = 0, b = 0;
    if (std::strlen(text) != 7 || std::sscanf(text, "#%2x%2x%2x", &r, &g, &b) != 3) misuse("a colour is #RRGGBB");
    out[0] = std::uint8_t(r);
    out[1] = std::uint8_t(g);
    out[2] = std::uint8_t(b);
}

double seconds_arg(const char* text) {
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    if (!end || *end || s < 0) misuse("not a number of seconds");
    return s;
}

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) { return Clock::now() + std::chrono::milliseconds(long(seconds * 1000)); }

long long wall_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The program's frame trace, read as it grows: how many frames it has drawn,
// whether one is in progress, when the last one ended and how long the last
// few took.
class FrameTrace {
public:
    explicit FrameTrace(std::string path, long long since_us) : path_(std::move(path)), since_(since_us) {}
    // The trace named by VARNWICK_FRAME_TRACE, if any, counting from now.
    static std::optional<FrameTrace> from_environment() {
        const char* path = std::getenv("VARNWICK_FRAME_TRACE");
        if (!path || path[0] != '/') return std::nullopt;
        FrameTrace trace(path, wall_us());
        trace.poll();
        return trace;
    }
    // Counts frames_since() from now on.
    void restart() {
        poll();
        since_ = wall_us();
        frames_since_ = 0;
    }
    // Takes in the lines written since the last call (whole lines only).
    void poll() {
        FILE* f = std::fopen(path_.c_str(), "rb");
        if (!f) return;
        if (std::fseek(f, offset_, SEEK_SET) == 0) {
            char buffer[1 << 14];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                pending_.append(buffer, n);
                offset_ += long(n);
            }
        }
        std::fclose(f);
        std::size_t start = 0, end = 0;
        while ((end = pending_.find('\n', start)) != std::string::npos) {
            // The last three numbers: a program that was ended in a frame
            // left the beginning of a line that the next one continues.
            const std::string line = pending_.substr(start, end - start);
            std::vector<long long> numbers;
            const char* p = line.c_str();
            char* next = nullptr;
            for (long long n = std::strtoll(p, &next, 10); next != p; n = std::strtoll(p, &next, 10)) {
                numbers.push_back(n);
                p = next;
            }
            if (numbers.size() >= 3) add(numbers[numbers.size() - 3], numbers.back());
            start = end + 1;
        }
        pending_.erase(0, start);
    }
    long frames() const { return frames_; }
    // Frames that began at or after the time given at construction.
    long frames_since() const { return frames_since_; }
    long long last_end_us() const { return last_end_; }
    // Frames that began at or after `us`, counted by frames_from_mark().
    void mark(long long us) {
        mark_ = us;
        frames_from_mark_ = 0;
    }
    long frames_from_mark() const { return frames_from_mark_; }
    // A frame has begun and not ended.
    bool in_progress() const { return pending_.find_first_not_of(" \t") != std::string::npos; }
    // How long the program must begin no frame after the last one to count
    // as quiet: its longest recent frame (a loaded machine that stretches
    // frames is slow to begin the next one too), 0.15 s to 1 s.
    long long quiet_us() const {
        long long longest = 0;
        for (long long d : recent_) longest = std::max(longest, d);
        return std::clamp(longest, 150'000LL, 1'000'000LL);
    }

private:
    void add(long long began, long long ended) {
        ++frames_;
        if (began >= since_) ++frames_since_;
        if (began >= mark_) ++frames_from_mark_;
        last_end_ = std::max(last_end_, ended);
        recent_.push_back(ended - began);
        if (recent_.size() > 4) recent_.pop_front();
    }

    std::string path_;
    long long since_ = 0;
    long offset_ = 0;
    std::string pending_;
    long frames_ = 0;
    long frames_since_ = 0;
    long long mark_ = 0;
    long frames_from_mark_ = 0;
    long long last_end_ = 0;
    std::deque<long long> recent_;
};

enum class Drawn { quiet, busy, timed_out, gone, no_frame };

// Waits until the program has drawn `min_frames` frames that began at or
// after the trace's start time and then drew nothing for its quiet time
// (counted from the call at the earliest: input sent just before it is on
// its way); a program that keeps drawing is done after `busy_frames` frames
// more that began after the call (0: it must go quiet): the frames drawn
// while a row of keys was still being sent do not count, else the wait
// ended while the last key's frames were still being drawn. `pid`, when given, is the program: once it has
// ended there is nothing to wait for.
Drawn wait_drawn(FrameTrace& trace, long min_frames, long busy_frames, double seconds, long pid = 0) {
    const long long start = wall_us();
    const long long cap = start + static_cast<long long>(seconds * 1e6);
    trace.mark(start);
    for (;;) {
        trace.poll();
        const long long now = wall_us();
        if (trace.frames_since() >= min_frames && !trace.in_progress() &&
            now - std::max(start, trace.last_end_us()) >= trace.quiet_us())
            return Drawn::quiet;
        if (busy_frames > 0 && trace.frames_since() >= min_frames && trace.frames_from_mark() >= busy_frames)
            return Drawn::busy;
        // Nothing at all drawn for the input: it went elsewhere (a pointer
        // moved where it already was), or the program does not draw.
        if (min_frames > 0 && trace.frames_since() == 0 && now - start >= std::max(2'000'000LL, 10 * trace.quiet_us()))
            return Drawn::no_frame;
        if (now >= cap) return Drawn::timed_out;
        if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) return Drawn::gone;
        pause_ms(10);
    }
}

int idle_command(int argc, char** argv) {
    if (argc < 5 || argc > 8) misuse("idle TRACE SINCE_US MIN_FRAMES [BUSY_FRAMES [SECONDS [PID]]]");
    FrameTrace trace(argv[2], std::atoll(argv[3]));
    const long min_frames = std::atol(argv[4]);
    const long busy_frames = argc > 5 ? std::atol(argv[5]) : 8;
    const double seconds = argc > 6 ? seconds_arg(argv[6]) : 60;
    const long pid = argc > 7 ? std::atol(argv[7]) : 0;
    switch (wait_drawn(trace, min_frames, busy_frames, seconds, pid)) {
        case Drawn::quiet:
        case Drawn::busy:
            return 0;
        case Drawn::no_frame:
            return 3;
        case Drawn::gone:
            return 4;
        default:
            return 1;
    }
}

int find_command(int argc, char** argv) {
    if (argc < 3) misuse("find CLASS [SECONDS]");
    const double wait = argc > 3 ? seconds_arg(argv[3]) : 0;
    Display* d = open_display();
    const auto until = after(wait);
    for (;;) {
        if (Window w = find_class(d, DefaultRootWindow(d), argv[2])) {
            std::printf("%lu\n", w);
            return 0;
        }
        if (Clock::now() >= until) return 1;
        pause_ms(100);
    }
}

int wait_title_command(int argc, char** argv) {
    if (argc != 5) misuse("wait-title WINDOW TEXT SECONDS");
    Display* d = open_display();
    const Window w = parse_window(d, argv[2]);
    const auto until = after(seconds_arg(argv[4]));
    for (;;) {
        if (title_of(d, w) == argv[3]) return 0;
        if (Clock::now() >= until) return 1;
        pause_ms(100);
    }
}

// One shot, tried again while the window is not viewable (a loaded server
// can lag behind a map) for up to five seconds.
std::optional<Picture> shoot(Display* d, Window w) {
    const auto until = after(5);
    for (;;) {
        if (auto p = grab(d, w)) return p;
        if (Clock::now() >= until) return std::nullopt;
        pause_ms(100);
    }
}

// Whether a look taken at `look_us` may predate the picture of the last
// frame: the trace line is written once the frame is handed to the X server,
// which may draw it a moment later.
bool look_may_be_stale(const FrameTrace& trace, long long look_us) { return trace.last_end_us() + 50'000 > look_us; }

// A shot once the program has drawn what it had to and gone quiet, taken
// again (at most `looks` times) while a frame ended just before or while it
// was read; of a picture that keeps moving, the look after 8 frames.
int traced_shot(Display* d, Window w, FrameTrace& trace, const std::string& file, int looks) {
    for (int i = 0;; ++i) {
        trace.restart();
        const bool moving = wait_drawn(trace, 0, 8, 10) != Drawn::quiet;
        const long long taken = wall_us();
        auto p = shoot(d, w);
        if (!p) return 1;
        trace.poll();
        if (moving || i >= looks || !look_may_be_stale(trace, taken)) return write_png(file, *p) ? 0 : 1;
    }
}

// changed and settled with the program's frame trace: a look whenever a frame
// has ended since the last one (at most ten a second, and one a second
// anyway). The bound is TRIES times 0.3 s and, while the program keeps
// drawing, TRIES frames (a machine that draws slowly gets more time), at most
// three times the seconds; a program quiet for a second ends it at the seconds.
int traced_watch(Display* d, Window w, FrameTrace& trace, const std::string& name,
                 const std::function<bool(const Picture&)>& meets, int tries) {
    const long long start = wall_us();
    const long long seconds_us = 300'000LL * tries;
    const long first_frame = trace.frames();
    std::optional<Picture> last;
    long long last_look = 0;
    for (;;) {
        trace.poll();
        const long long now = wall_us();
        const bool due = !last || (look_may_be_stale(trace, last_look) && now - last_look >= 100'000) ||
                         now - last_look >= 1'000'000;
        if (due) {
            last_look = now;
            if (auto shot = shoot(d, w)) {
                last = std::move(shot);
                if (meets(*last)) {
                    // Met: the frames that follow the change are drawn before
                    // the caller acts on it; a look that no longer meets the
                    // condition sends the watch on.
                    trace.restart();
                    const bool moving = wait_drawn(trace, 0, 8, 10) != Drawn::quiet;
                    last_look = wall_us();
                    if (auto again = shoot(d, w)) {
                        last = std::move(again);
                        trace.poll();
                        if (meets(*last) && (moving || !look_may_be_stale(trace, last_look)))
                            return write_png(name, *last) ? 0 : 1;
                    }
                }
            }
        }
        const long long elapsed = wall_us() - start;
        if (elapsed >= seconds_us) {
            const bool quiet = wall_us() - trace.last_end_us() >= 1'000'000;
            if (quiet || trace.frames() - first_frame >= tries || elapsed >= 3 * seconds_us) break;
        }
        pause_ms(10);
    }
    if (last) write_png(name, *last);
    return 1;
}

int watch_command(int argc, char** argv, bool want_change) {
    if (argc < 7 || argc > 8) misuse("changed|settled WINDOW BASE NAME WxH+X+Y LIMIT [TRIES]");
    Display* d = open_display();
    const Window w = parse_window(d, argv[2]);
    const Picture base = must_read(argv[3]);
    const std::string name = argv[4];
    const Rect region = parse_region(argv[5]);
    const long limit = std::atol(argv[6]);
    const int tries = argc > 7 ? std::atoi(argv[7]) : 60;
    // Only the last shot is written: the one that met the condition, or
    // the last look for the failure's message.
    std::optional<Picture> last;
    // A look every tenth of a second: the wait ends soon after the frame
    // that meets the condition. The bound stays that of TRIES looks three
    // tenths apart, and at least TRIES looks are taken: a loaded machine
    // that makes each look slow does not shorten it.
    const auto until = after(0.3 * tries);
    const auto meets = [&](const Picture& p) {
        const long n = differing(base, p, region);
        return n >= 0 && (want_change ? n > limit : n < limit);
    };
    if (auto trace = FrameTrace::from_environment()) return traced_watch(d, w, *trace, name, meets, tries);
    for (int i = 0; i < tries || Clock::now() < until; ++i) {
        pause_ms(100);
        auto shot = shoot(d, w);
        if (!shot) continue;
        last = std::move(shot);
        if (!meets(*last)) continue;
        // Met: the wait ends once the window looks the same twice in a row
        // (as `shot` takes it), so that the frames that follow the change
        // are drawn before the caller acts on it; at most a second for a
        // picture that keeps moving. A look that no longer meets the
        // condition sends the watch on.
        bool holds = true;
        for (int k = 0; k < 10; ++k) {
            pause_ms(100);
            auto again = shoot(d, w);
            if (!again) break;
            const bool same = again->width == last->width && again->height == last->height && again->rgb == last->rgb;
            holds = meets(*again);
            last = std::move(again);
            if (!holds || same) break;
        }
        if (holds) return write_png(name, *last) ? 0 : 1;
    }
    if (last) write_png(name, *last);
    return 1;
}

// Without a window manager the focus goes where it is set: on the new
// window once it is mapped, so the program's window gets its FocusOut.
int close_command(int argc, char** argv) {
    if (argc != 3) misuse("close WINDOW");
    Display* d = open_display();
    const Window w = parse_window(d, argv[2]);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, w, False, NoEventMask, &e) != 0;
    XSync(d, False);
    XCloseDisplay(d);
    return sent ? 0 : 1;
}

int take_focus_command(int argc, char** argv) {
    if (argc != 3) misuse("take-focus SECONDS");
    Display* d = open_display();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 120, 80, 0, 0, 0xFFFFFF);
    XStoreName(d, w, "window_probe focus");
    XSelectInput(d, w, StructureNotifyMask | FocusChangeMask);
    XMapRaised(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.window == w) break;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    const auto until = after(seconds_arg(argv[2]));
    bool said = false;
    while (Clock::now() < until) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus == w && !said) {
            std::printf("focused\n");
            std::fflush(stdout);
            said = true;
        }
        pause_ms(100);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return said ? 0 : 1;
}

int kill_at_move_command(int argc, char** argv) {
    if (argc != 6) misuse("kill-at-move FOLDER PID COUNT SECONDS");
    const long pid = std::strtol(argv[3], nullptr, 10);
    const long count = std::strtol(argv[4], nullptr, 10);
    if (pid <= 0 || count <= 0) misuse("kill-at-move needs a process id and a count above 0");
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, argv[2], IN_MOVED_TO) < 0) misuse("cannot watch the folder");
    std::printf("watching\n");
    std::fflush(stdout);
    const auto until = after(seconds_arg(argv[5]));
    long moves = 0;
    alignas(inotify_event) char buf[64 * 1024];
    while (moves < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            // A queue that overflowed lost moves: the count is reached.
            if (e->mask & IN_Q_OVERFLOW) moves = count;
            if (e->mask & IN_MOVED_TO) ++moves;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    if (moves < count) {
        std::printf("%ld of %ld moves seen\n", moves, count);
        return 1;
    }
    ::kill(pid_t(pid), SIGKILL);
    std::printf("killed after %ld moves\n", moves);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) misuse("find|title|wait-title|shot|differ|like|changed|settled|close|take-focus|idle|kill-at-move ...");
    XSetErrorHandler(ignore_x_error);
    // Every look fetches and converts a whole window (megabytes): kept on
    // the heap, freed buffers serve the next look instead of being mapped
    // and faulted in afresh, which cost more than reading the pixels.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const std::string command = argv[1];
    if (command == "find") return find_command(argc, argv);
    if (command == "kill-at-move") return kill_at_move_command(argc, argv);
    if (command == "title") {
        if (argc != 3) misuse("title WINDOW");
        Display* d = open_display();
        std::printf("%s\n", title_of(d, parse_window(d, argv[2])).c_str());
        return 0;
    }
    if (command == "wait-title") return wait_title_command(argc, argv);
    if (command == "shot") {
        if (argc < 4 || argc > 5) misuse("shot WINDOW FILE [LOOKS]");
        const int looks = argc > 4 ? std::atoi(argv[4]) : 10;
        Display* d = open_display();
        const Window w = parse_window(d, argv[2]);
        if (auto trace = FrameTrace::from_environment()) return traced_shot(d, w, *trace, argv[3], looks);
        // Without the program's frame trace the shot is taken once two
        // looks a tenth of a second apart agree (a frame is not half
        // drawn), or after a second for a picture that keeps moving.
        auto p = shoot(d, w);
        for (int i = 0; p && i < looks; ++i) {
            pause_ms(100);
            auto again = shoot(d, w);
            if (!again) break;
            const bool same = again->width == p->width && again->height == p->height && again->rgb == p->rgb;
            p = std::move(again);
            if (same) break;
        }
        return p && write_png(argv[3], *p) ? 0 : 1;
    }
    if (command == "differ") {
        if (argc != 5) misuse("differ A B WxH+X+Y");
        const long n = differing(must_read(argv[2]), must_read(argv[3]), parse_region(argv[4]));
        if (n < 0) misuse("the regions differ in size");
        std::printf("%ld\n", n);
        return 0;
    }
    if (command == "like") {
        if (argc < 5 || argc > 6) misuse("like FILE COLOUR FUZZ% [WxH+X+Y]");
        const Picture p = must_read(argv[2]);
        std::uint8_t colour[3];
        parse_colour(argv[3], colour);
        const Rect r = argc > 5 ? parse_region(argv[5]) : Rect{p.width, p.height, 0, 0};
        std::printf("%ld\n", like(p, r, colour, std::atof(argv[4])));
        return 0;
    }
    if (command == "changed") return watch_command(argc, argv, true);
    if (command == "settled") return watch_command(argc, argv, false);
    if (command == "take-focus") return take_focus_command(argc, argv);
    if (command == "idle") return idle_command(argc, argv);
    if (command == "close") return close_command(argc, argv);
    misuse("unknown command");
}
