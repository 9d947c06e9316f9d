#pragma once
// The live view's window inside the main window, one at a time: opened from
// the pane's device menu and the C64 Ultimate dialog, it shows the device's
// picture, or in its place a machine-action confirmation or the device's
// Information view, and turns what its menus choose into commands for the
// device's control task. F11 turns it into a full-screen area and back.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/input/input_frame.hpp"
#include "app/live/live_screen.hpp"
#include "app/ultimate/ultimate_ui_state.hpp"
#include "domain/command.hpp"

namespace varnwick {

struct App;
class WindowControl;
class PickerWindow;
struct InputFrame;
struct UltimateJoystickRead;

struct LiveWindow {
    std::unique_ptr<LiveScreen> screen;
    UltimateEndpoint endpoint;
    // The device's state: its control task runs what the window chooses.
    std::shared_ptr<UltimateUiState> state;
    bool info_open = false;
    bool confirming = false;     // a machine confirmation asked here is shown
    bool power_off_sent = false; // the running action is the power-off
    bool bring_to_front = true;
    bool main_focused = true;    // the main window has the keyboard focus
    // Where the left button went down in this frame's input, before the toolkit.
    std::optional<PointerPos> pressed_at;
    // A folder the view asked for, with its chooser.
    std::shared_ptr<PickerWindow> picker;
    LiveFolderQuestion picker_for = LiveFolderQuestion::None;
    std::shared_ptr<UltimateJoystickRead> joystick;
};

inline constexpr const char* kLiveWindowId = "ultimate-live-screen";
inline constexpr const char* kLiveFullScreenId = "ultimate-live-fullscreen";

// What the view says of "Configure firewall…" above the commands, in the
// interface language.
std::vector<std::string> live_firewall_advice_lines(const LiveFirewallAdvice& advice);

// "Close the other Ultimate’s Live screen to open this one." in the interface language.
std::string live_window_other_open_text();

// Whether another device's live view is open.
bool live_window_other_device(const App& app, const UltimateEndpoint& device);

// Opens the device's live view (or brings the open one to the front);
// the refusal text when another device's is open.
std::optional<std::string> live_window_open(App& app, const UltimateEndpoint& device,
                                            std::shared_ptr<UltimateUiState> state);

// The window for this frame, when open.
void live_window_frame(App& app, WindowControl& window);

// The frame's keys for the C64 before the toolkit and the shortcuts see
// them; true when the live view took the frame's keyboard input.
bool live_window_keyboard_input(App& app, InputFrame& input, bool window_focused);

// What the live view's C64 menu or pictured keyboard chose: a command for the
// device's control task, a confirmation first, the Information view, or the
// cartridge chooser of Freeze to CRT.
void live_window_act(App& app, WindowControl& window, const PaneMenuAction& action);

// Lets every C64 key go (a confirmation elsewhere waits for the user).
void live_window_release_keys(App& app);

// A power-off of `device`: when its live view is open, the recording ends
// and the keys and the stream are asked to stop now; the control thread runs
// what comes back before the command goes out, which waits until they have.
UltimateWaitBefore live_window_stop_for_power_off(App& app, const UltimateEndpoint& device);

// The program is closing: the recording ends, the keys and the stream are
// asked to stop. Never waits.
void live_window_stop_for_exit(App& app);
// Whether the open view's stream and keyboard workers have all ended.
bool live_window_workers_ended(App& app);
// The client the open view talks to, if any.
std::shared_ptr<UltimateClient> live_window_client(const App& app);

// At exit: the recording finished, the capture and the stream stopped, each
// waited for only within its requests' time-out (the caller abandons the
// device's requests first when it will not wait).
void live_window_shutdown(App& app);

}  // namespace varnwick
