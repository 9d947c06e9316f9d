#pragma once
// The main window: an SDL2 window with an OpenGL 3.3 core context and Dear
// ImGui on top, and the frame loop that drives the application object.
//
// The loop draws a frame only when something asks for one: input, a repaint
// request (from any thread, through the RepaintNotifier) or a deadline the
// application set with `repaint_after`. In between it sleeps in
// SDL_WaitEventTimeout, so an idle window costs no CPU.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/input/input_frame.hpp"
#include "core/repaint.hpp"
#include "domain/result.hpp"

namespace varnwick {

// What the application may ask of its window during a frame. The main window
// implements it over SDL; tests use a recording fake.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    // Seconds on the input clock (monotonic, shared with ImGui's io.DeltaTime).
    virtual double now() const = 0;
    // Another frame as soon as possible.
    virtual void repaint() = 0;
    // Another frame at the latest after `seconds`.
    virtual void repaint_after(double seconds) = 0;
    // Veto the close the user asked for in this frame.
    virtual void cancel_close() = 0;
    // Ask the window to close; the request arrives in a later frame.
    virtual void request_close() = 0;
    virtual void set_title(const std::string& title) = 0;
    // Shows a hidden or minimised window and brings it to the front.
    virtual void show_and_raise() = 0;
    virtual void hide() = 0;
    // The shared notifier that wakes this window from any thread.
    virtual RepaintNotifier notifier() const = 0;
};

struct FrameInfo {
    // The user (or the window system) asked to close the window in this frame.
    bool close_requested = false;
    // The window's content size in points.
    float width = 0;
    float height = 0;
    // This frame's collected events, for what the toolkit's per-frame state
    // cannot carry (two clicks inside one slow frame); null in tests that
    // drive the toolkit directly.
    const InputFrame* input = nullptr;
};

// The physical key state the raw input hook needs besides the events.
struct RawKeyState {
    // The window has the keyboard focus and Ctrl and V are down now.
    bool ctrl_v_held = false;
    // The window has the keyboard focus.
    bool window_focused = true;
};

// The application side of the loop.
class FrameClient {
public:
    virtual ~FrameClient() = default;
    // The frame's input before the toolkit sees it: shortcuts are taken out
    // here, and events may be dropped or added. What is left goes to ImGui.
    virtual void raw_input(InputFrame& input, const RawKeyState& keys, WindowControl& window) = 0;
    // One frame, between ImGui::NewFrame and ImGui::Render.
    virtual void update(WindowControl& window, const FrameInfo& frame) = 0;
    // Once, when the window is closing for good (the GL context still exists).
    virtual void on_exit() = 0;
};

struct MainWindowOptions {
    std::string title;
    int width = 1400;
    int height = 860;
    int min_width = 960;
    int min_height = 600;
    // Hidden windows are used by tests that need a real GL context.
    bool hidden = false;
};

// Creates the window, then the client through `create_client` (after the
// window, the GL context and ImGui exist), and runs frames until a close goes
// through. Fails with the toolkit's text when the window or its context cannot
// be made.
Status run_main_window(const MainWindowOptions& options,
                       const std::function<std::unique_ptr<FrameClient>(WindowControl&)>& create_client);

// Frames the loop draws after input without waiting for more, so that hover
// and click states settle and the screen shows the result of all input
// received. A release held back for the next frame (a press and its release
// in one batch: a touchpad tap, a fast click) owes the same frames after it.
class SettleFrames {
public:
    void input_arrived() { left_ = kAfterInput; }
    void release_held_back() { left_ = std::max(left_, kAfterInput); }
    bool due() const { return left_ > 0; }
    void frame_started() {
        if (left_ > 0) --left_;
    }

private:
    static constexpr int kAfterInput = 2;
    int left_ = kAfterInput;
};

// The pieces of the repaint schedule, kept apart from SDL so they can be tested.
class RepaintSchedule {
public:
    void asap() { asap_ = true; }
    void after(double now, double seconds);
    // Milliseconds to wait for events before the next frame: 0 when a frame is
    // due, -1 to wait for input alone.
    int wait_ms(double now) const;
    // Called when a frame starts: clears what that frame satisfies.
    void frame_started(double now);

private:
    bool asap_ = false;
    std::optional<double> deadline_;
};

}  // namespace varnwick
