#pragma once
// One open live view: the C64 picture from its source in a texture, the
// monitor frame and pictured keyboard, the Picture, Capture and Keyboard
// menus, the status bar and typing on the C64. The stream sits behind
// `LivePictureSource`, so the view runs the same whatever delivers frames.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/live/live_keyboard_input.hpp"
#include "app/live/live_monitor_overlay.hpp"
#include "app/live/live_video_texture.hpp"
#include "domain/live_screen_status.hpp"

namespace varnwick {

struct LiveVideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width × height × 3
};

class LivePictureSource {
public:
    virtual ~LivePictureSource() = default;
    virtual LivePhase phase() const = 0;
    virtual std::string failure() const = 0;  // the text of the Failed phase
    // The newest frame since the last call, if any.
    virtual std::optional<LiveVideoFrame> take_frame() = 0;
};

using LiveClock = std::chrono::steady_clock;

struct LiveScreen {
    std::unique_ptr<LivePictureSource> source;
    LiveKeyboardDevice device;
    LiveVideoTexture video;
    std::optional<MonitorOverlay> overlay;
    LivePicture picture;
    LiveKeyboardInput keyboard;
    LiveClock::time_point opened_at;
    std::optional<LiveClock::time_point> last_frame_at;
    std::optional<std::string> status_message;
    bool full_screen = false;
    bool screen_shot_requested = false;
    bool replay_save_requested = false;
};

std::unique_ptr<LiveScreen> live_screen_new(std::unique_ptr<LivePictureSource> source, LiveKeyboardDevice device,
                           const LivePicture& picture, LiveClock::time_point now);

struct LiveScreenFrameFacts {
    LiveClock::time_point now;
    bool focused = false;      // the view has the keyboard focus
    bool device_idle = true;   // no device action runs: the keyboard may be clicked
};

struct LiveScreenOutcome {
    bool menu_button = false;     // MENU on the pictured keyboard: the Ultimate's menu button
    bool picture_changed = false; // the Picture menu changed the settings (to be saved)
    bool repaint_later = false;   // repaint after kLiveRepaintMs: something may change without frames
};

// The frame's keys for the C64, before the toolkit sees the frame.
bool live_screen_keyboard_input(LiveScreen& screen, InputFrame& frame, bool focused);

// The per-frame body, drawn into the current toolkit window.
LiveScreenOutcome live_screen_show(LiveScreen& screen, const LiveScreenFrameFacts& facts);

// The status bar's lines, left to right, without the device's action status.
std::vector<LiveStatusLine> live_screen_status_lines(LiveScreen& screen, LiveClock::time_point now);

// Stops the keyboard capture and waits for it; at close and exit.
void live_screen_shutdown(LiveScreen& screen);

}  // namespace varnwick
