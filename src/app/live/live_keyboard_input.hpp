#pragma once
// Typing on the C64 from the live view. While the view has the keyboard
// focus, every key press and release of the window's input frame becomes C64
// key events for the keyboard capture, taken out of the frame before the
// toolkit or the shortcuts see it. Esc gives the keyboard back; F11, Alt+F2
// and Alt+F3 stay the live view's own.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/input/input_frame.hpp"
#include "domain/c64_key_mapping.hpp"
#include "infra/ultimate/keyboard_capture.hpp"

namespace varnwick {

struct LiveKeyboardInput {
    std::vector<std::string> latched_keys;  // latched on the pictured keyboard
    std::optional<std::string> last_error;  // while set no capture starts by itself
    std::unique_ptr<KeyboardCapture> capture;
    // Captures asked to stop whose workers still let the C64's keys go; a
    // new capture starts only once they have ended (one per device).
    std::vector<std::unique_ptr<KeyboardCapture>> stopping;
    std::map<Key, C64Keys> held;  // PC key (by position) → what its press sent
    bool wanted = false;
    bool was_focused = false;
    bool released_by_esc = false;
    bool esc_release_note = false;
    bool active = false;
    bool esc_down = false;
    bool f11_down = false;
    bool f3_down = false;
    bool f2_down = false;
    bool replay_on = false;
    bool save_replay_request = false;
    bool screen_shot_request = false;
    bool full_screen_request = false;
};

// What the capture needs to start: the device and the window's repaint.
struct LiveKeyboardDevice {
    std::shared_ptr<UltimateClient> client;
    std::function<void()> repaint;
};

// Each frame while the live view wants the keyboard.
void keyboard_start_capture(LiveKeyboardInput& input, bool focused, const LiveKeyboardDevice& device);
// Each frame before that: true when a capture ended with a failure now.
bool keyboard_poll_capture(LiveKeyboardInput& input);
// Takes the frame's keys for the C64 (and the live view's own keys); true
// when the frame's keyboard input was used. `focused`: the window has the
// keyboard focus and lost it in no event of this frame.
bool keyboard_map_pc_event(LiveKeyboardInput& input, InputFrame& frame, bool focused);
// A combination chosen with the mouse (pictured keyboard, palette):
// pressed and released together, RESTORE alone as a tap.
void keyboard_send_keys(LiveKeyboardInput& input, const C64Keys& keys, const LiveKeyboardDevice& device);
// Gives the keyboard back: every C64 key is released, the capture stays.
void keyboard_give_back(LiveKeyboardInput& input);
// The "C64 keyboard" menu switch. Keys down in the window when it is turned
// on (`down_now`) are recorded so their release and repeats send nothing.
void keyboard_toggle(LiveKeyboardInput& input, const std::vector<Key>& down_now, const LiveKeyboardDevice& device);
// Whether the C64 has the keyboard now.
bool keyboard_is_on(LiveKeyboardInput& input);
// Stops the capture without waiting for the device: its worker lets every
// C64 key go on its own thread (the view closes or stops wanting keys).
void keyboard_release(LiveKeyboardInput& input);
// Whether no capture runs and none is still stopping.
bool keyboard_workers_ended(LiveKeyboardInput& input);
// The shared states of the captures running or stopping, for a thread that
// must wait until they ended (a power-off goes out only after them).
std::vector<std::shared_ptr<KeyboardCaptureShared>> keyboard_capture_states(const LiveKeyboardInput& input);

}  // namespace varnwick
