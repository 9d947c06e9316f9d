#pragma once
// One open live view: the C64 picture from its source in a texture, the
// monitor frame and pictured keyboard, the Picture, Capture and Keyboard
// menus, the status bar and typing on the C64. The stream sits behind
// `LivePictureSource`, so the view runs the same whatever delivers frames.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/live/live_keyboard_input.hpp"
#include "app/live/live_monitor_overlay.hpp"
#include "app/live/live_video_texture.hpp"
#include "domain/command.hpp"
#include "domain/live_picture_geometry.hpp"
#include "domain/live_screen_status.hpp"
#include "infra/live_record/recording.hpp"
#include "infra/live_record/replay_buffer.hpp"
#include "infra/live_record/replay_save.hpp"
#include "infra/live_record/screenshot.hpp"
#include "infra/ultimate/live_firewall_rules.hpp"

namespace varnwick {

class LiveSession;

struct LiveVideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width × height × 3
};

class LivePictureSource {
public:
    virtual ~LivePictureSource() = default;
    virtual LiveStreamPhase phase() const = 0;
    virtual std::string failure() const = 0;  // the text of the Failed phase
    // The newest frame since the last call, if any.
    virtual std::optional<LiveVideoFrame> take_frame() = 0;
    // The device's session behind the frames, when there is one: recording,
    // replay, sound and stopping go to it.
    virtual LiveSession* session() { return nullptr; }
};

// The capture settings of the application the Capture menu edits.
struct LiveCaptureSettings {
    std::optional<std::string> folder;
    bool lossless_audio = false;  // recordings and replays also write a WAV
    bool to_folder = false;       // screen shots saved there, recordings go there without asking
    friend bool operator==(const LiveCaptureSettings&, const LiveCaptureSettings&) = default;
};

// A folder the view needs the window to ask for (the chooser is the window's).
enum class LiveFolderQuestion : std::uint8_t { None, Recording, ReplayFolder, CaptureFolder };

struct LiveRecordingRun {
    std::string path;
    RecordingHandle handle;
};

struct LiveScreen {
    std::unique_ptr<LivePictureSource> source;
    LiveKeyboardDevice device;
    std::string device_host;  // as the connection names the device
    LiveVideoTexture video;
    std::optional<MonitorOverlay> overlay;
    LivePicture picture;
    LiveKeyboardInput keyboard;
    LiveClock::time_point opened_at;
    std::optional<LiveClock::time_point> last_frame_at;
    // The size of the last frame taken (the recording's picture size).
    int frame_width = 0;
    int frame_height = 0;
    std::optional<std::string> status_message;
    std::optional<LiveRecordingRun> recording;
    std::shared_ptr<ReplayBuffer> replay;
    std::optional<ReplaySaveRun> replay_save;
    bool full_screen = false;
    bool screen_shot_requested = false;
    bool replay_save_requested = false;
    // A close was asked while the stream or the keyboard capture still ran:
    // the view closes itself once both ended.
    bool close_pending = false;
    bool muted = false;
    // "Configure firewall…" was chosen: its advice shows in place of the picture.
    std::optional<LiveFirewallAdvice> firewall;
};

std::unique_ptr<LiveScreen> live_screen_new(std::unique_ptr<LivePictureSource> source, LiveKeyboardDevice device,
                           const LivePicture& picture, LiveClock::time_point now);

struct LiveScreenFrameFacts {
    LiveClock::time_point now;
    bool focused = false;      // the view has the keyboard focus
    bool device_idle = true;   // no device action runs: the keyboard may be clicked
    bool close_requested = false;
    // The device is being powered off: no keys, no recording, no replay save.
    bool busy = false;
    // The application's capture settings, changed in place; none: defaults.
    LiveCaptureSettings* capture = nullptr;
    PutPngOnClipboard clipboard{};
    // The device's C64 menu body (the pane's C64 button shows the same); its
    // choice, if any. Without it the menu is not offered.
    std::function<std::optional<PaneMenuAction>(bool enabled)> device_menu{};
    // Where the left button went down in this frame, from the window's input.
    std::optional<PointerPos> pressed_at{};
    // The monitor the window is on, in pixels (live_monitor_pixels): screen
    // shots are made for it. None: unknown, and no shot can be taken.
    std::optional<LiveCaptureSize> monitor{};
};

// The size in pixels of the monitor the program's window is on, when the
// window system tells.
std::optional<LiveCaptureSize> live_monitor_pixels();

struct LiveScreenOutcome {
    bool menu_button = false;     // MENU on the pictured keyboard: the Ultimate's menu button
    bool picture_changed = false; // the Picture menu changed the settings (to be saved)
    bool repaint_later = false;   // repaint after kLiveRepaintMs: something may change without frames
    bool keep_open = true;        // false: the window closes now
    bool restart = false;         // rebuild the view with a fresh stream
    bool full_screen_changed = false;
    LiveFolderQuestion ask_folder = LiveFolderQuestion::None;
    std::optional<PaneMenuAction> device_action;  // chosen in the C64 menu
};

// The frame's keys for the C64, before the toolkit sees the frame.
bool live_screen_keyboard_input(LiveScreen& screen, InputFrame& frame, bool focused);

// The per-frame body, drawn into the current toolkit window.
LiveScreenOutcome live_screen_show(LiveScreen& screen, const LiveScreenFrameFacts& facts);

// The status bar's lines, left to right, without the device's action status.
std::vector<LiveStatusLine> live_screen_status_lines(LiveScreen& screen, LiveClock::time_point now);

// Stops the keyboard capture and waits for it; at close and exit.
void live_screen_shutdown(LiveScreen& screen);

// Lets every C64 key go and stops the capture (menus, choosers, dialogs).
void live_screen_release_keys(LiveScreen& screen);

// Whether the window may close now; else the stream and the capture are
// stopped and the view closes itself once they ended.
bool live_screen_can_close(LiveScreen& screen);

// Recording into `folder` ("C64_{time}.mp4"); the outcome in the status.
void live_screen_start_recording(LiveScreen& screen, const std::string& folder, bool lossless_audio,
                                 std::chrono::system_clock::time_point now);
void live_screen_stop_recording(LiveScreen& screen);
// The replay buffer on (the folder is known) or off.
void live_screen_replay_on(LiveScreen& screen);
void live_screen_replay_off(LiveScreen& screen);

}  // namespace varnwick
