#pragma once
// One frame of input as the main loop collects it from the window's events:
// keys with logical and physical codes, clipboard chords, typed text and
// pointer events. Shortcut dispatch and recording take what they use out of
// it before the rest is handed to the toolkit.

#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/keys.hpp"

union SDL_Event;

namespace varnwick {

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool command = false;  // the platform command key: Ctrl on this host
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct KeyEvent {
    Key key = Key::None;
    Key physical = Key::None;
    bool pressed = true;
    bool repeat = false;
    Modifiers mods;
    // Right Alt alone (AltGr on most layouts): with typed text it is text.
    bool altgr = false;
};

enum class ClipboardAction : std::uint8_t { Copy, Cut, Paste };
// A clipboard chord; `origin` is the key press it was made from.
struct ClipboardEvent {
    ClipboardAction action = ClipboardAction::Copy;
    KeyEvent origin;
};

struct TextEvent {
    std::string text;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward };
struct PointerButtonEvent {
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    float x = 0, y = 0;
    // When it happened on the window system's event clock, in seconds; 0
    // when unknown. A transition held for a later frame reaches the toolkit
    // with its own time, so a double click stays one however slow the frames.
    double at = 0;
};
struct PointerMoveEvent {
    float x = 0, y = 0;
    double at = 0;  // as a button event's
};
// The pointer left the window.
struct PointerLeaveEvent {};
struct WheelEvent {
    float dx = 0, dy = 0;
};

using InputEvent = std::variant<KeyEvent, ClipboardEvent, TextEvent, PointerButtonEvent, PointerMoveEvent,
                                PointerLeaveEvent, WheelEvent>;

struct PointerPos {
    float x = 0, y = 0;
};

// Whether the event is the pointer's (a button, a move, leaving, the wheel).
bool is_pointer_event(const InputEvent& e);
// Where the pointer is after `e`, given where it was before.
std::optional<PointerPos> pointer_after(std::optional<PointerPos> before, const InputEvent& e);

struct InputFrame {
    std::vector<InputEvent> events;
    Modifiers held;                     // at the end of the frame's events
    std::optional<PointerPos> pointer;  // the pointer's position after the frame's events
    // Where the pointer was when the frame's events began.
    std::optional<PointerPos> pointer_before;
    // The window system's event clock when the frame began, in seconds; 0
    // when unknown.
    double clock = 0;
    // Files another program drops on the window: collected until the drop is
    // complete (it may span frames), then handed over for one frame.
    std::vector<std::string> dropping;
    std::optional<std::vector<std::string>> dropped;
    // Events held back, in their order: what came after a key that ran a
    // command waits until the dialog or menu that command opened can take
    // it. A new dialog's field has the keyboard focus only in the second
    // frame after it opened, so one frame passes without them.
    std::vector<InputEvent> later;
    int frames_before_later = 0;
    // Frames in a row whose input waited for the keyboard focus to arrive.
    int frames_held_for_focus = 0;
    // Frames in a row whose pointer press waited for a new window to show.
    int frames_held_for_windows = 0;
    // The buttons down after the events handed over so far, one bit each.
    unsigned buttons_down = 0;

    void clear_events() {
        events.clear();
        dropped.reset();
    }
    // Starts collecting the next frame, with the held-back events when their
    // turn has come; true while any are held (that frame is due at once).
    bool next_frame() {
        clear_events();
        pointer_before = pointer;
        if (later.empty()) return false;
        if (frames_before_later > 0) {
            --frames_before_later;
            return true;
        }
        events = std::move(later);
        later.clear();
        for (const InputEvent& e : events) pointer = pointer_after(pointer, e);
        return true;
    }
    // While events are held back, newer ones wait behind them.
    bool hold_behind_later() {
        if (later.empty()) return false;
        later.insert(later.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
        events.clear();
        return true;
    }
};

// The clipboard action of a key press: Ctrl (or command) with C, X or V,
// Ctrl+Insert, Shift+Insert and Shift+Delete.
std::optional<ClipboardAction> clipboard_action_of(const KeyEvent& e);

// Appends a key press or release, turning clipboard chords into their events.
void add_key_event(InputFrame& frame, const KeyEvent& e);

// Adds one window event to the frame; events of other kinds are ignored.
void add_sdl_event(InputFrame& frame, const SDL_Event& event);
// Reads the modifiers held now from the window system.
Modifiers held_sdl_modifiers();

}  // namespace varnwick
