/*
 * Turns SDL window events into the frame's own event list. add_sdl_event translates one event at a
 * time: keys pass through add_key_event, which swaps clipboard chords for ClipboardEvents, while
 * pointer events are appended and also update `pointer`. Events must be added in the order they
 * came, since `held` and `pointer` keep only the latest state. Dropped files stay out of the event
 * list and gather in `dropping` until SDL reports the drop complete.
 */
#include "app/input/input_frame.hpp"

#include <utility>

#include <SDL.h>

#include "app/sdl_keys.hpp"

namespace varnwick {
namespace {

// The KMOD masks cover the left and right key together, so a right Alt sets `alt` just as a left
// one does.
Modifiers modifiers_of(Uint16 mod) {
    Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    // The platform command key of this host is Ctrl (Super belongs to the desktop).
    m.command = m.ctrl;
    return m;
}

}  // namespace

bool is_pointer_event(const InputEvent& e) {
    return std::holds_alternative<PointerButtonEvent>(e) || std::holds_alternative<PointerMoveEvent>(e) ||
           std::holds_alternative<PointerLeaveEvent>(e) || std::holds_alternative<WheelEvent>(e);
}

// Must agree with what add_sdl_event does to `pointer`, because InputFrame::next_frame replays
// held-back events through it. Keys, text and the wheel carry no position and leave the old one.
std::optional<PointerPos> pointer_after(std::optional<PointerPos> before, const InputEvent& e) {
    if (const auto* m = std::get_if<PointerMoveEvent>(&e)) return PointerPos{m->x, m->y};
    if (const auto* b = std::get_if<PointerButtonEvent>(&e)) return PointerPos{b->x, b->y};
    if (std::holds_alternative<PointerLeaveEvent>(e)) return std::nullopt;
    return before;
}

std::optional<ClipboardAction> clipboard_action_of(const KeyEvent& e) {
    if (!e.pressed) return std::nullopt;
    const bool command = e.mods.ctrl || e.mods.command;
    // Shift is not tested here, so Ctrl+Shift+C is a Copy as well; with Alt the press stays a
    // plain key event.
    if (command && !e.mods.alt) {
        if (e.key == Key::C) return ClipboardAction::Copy;
        if (e.key == Key::X) return ClipboardAction::Cut;
        if (e.key == Key::V) return ClipboardAction::Paste;
    }
    if (e.mods.alt) return std::nullopt;
    if (e.key == Key::Insert && e.mods.ctrl && !e.mods.shift) return ClipboardAction::Copy;
    if (e.key == Key::Insert && e.mods.shift && !command) return ClipboardAction::Paste;
    if (e.key == Key::Delete && e.mods.shift && !command) return ClipboardAction::Cut;
    return std::nullopt;
}

void add_key_event(InputFrame& frame, const KeyEvent& e) {
    if (const auto action = clipboard_action_of(e)) {
        frame.events.emplace_back(ClipboardEvent{*action, e});
    } else {
        frame.events.emplace_back(e);
    }
    frame.held = e.mods;
}

void add_sdl_event(InputFrame& frame, const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            KeyEvent e;
            e.key = key_from_sdl_keycode(event.key.keysym.sym).value_or(Key::None);
            e.physical = key_from_sdl_scancode(event.key.keysym.scancode).value_or(Key::None);
            e.pressed = event.type == SDL_KEYDOWN;
            e.repeat = event.key.repeat != 0;
            e.mods = modifiers_of(event.key.keysym.mod);
            // Right Alt or the Mode key counts only while the left Alt is up; both Alts together
            // leave this false.
            e.altgr = (event.key.keysym.mod & (KMOD_RALT | KMOD_MODE)) != 0 && (event.key.keysym.mod & KMOD_LALT) == 0;
            // A key known by neither code is dropped before add_key_event, so it does not change
            // `held` either.
            if (e.key == Key::None && e.physical == Key::None) return;
            // From here on `key` is set, so code that compares only the logical key, such as
            // consume_key, also works for a keycode without a Key of its own.
            if (e.key == Key::None) e.key = e.physical;
            add_key_event(frame, e);
            break;
        }
        case SDL_TEXTINPUT:
            frame.events.emplace_back(TextEvent{event.text.text});
            break;
        case SDL_MOUSEMOTION:
            // SDL stamps events in milliseconds: 2500 becomes 2.5 seconds.
            frame.events.emplace_back(PointerMoveEvent{static_cast<float>(event.motion.x),
                                                       static_cast<float>(event.motion.y),
                                                       static_cast<double>(event.motion.timestamp) / 1000.0});
            frame.pointer = PointerPos{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)};
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            PointerButton b;
            switch (event.button.button) {
                case SDL_BUTTON_LEFT:
                    b = PointerButton::Primary;
                    break;
                case SDL_BUTTON_RIGHT:
                    b = PointerButton::Secondary;
                    break;
                case SDL_BUTTON_MIDDLE:
                    b = PointerButton::Middle;
                    break;
                case SDL_BUTTON_X1:
                    b = PointerButton::Back;
                    break;
                case SDL_BUTTON_X2:
                    b = PointerButton::Forward;
                    break;
                default:
                    // Leaves before the unset `b` is read; other buttons add no event and do not
                    // move `pointer`.
                    return;
            }
            const float x = static_cast<float>(event.button.x), y = static_cast<float>(event.button.y);
            frame.events.emplace_back(PointerButtonEvent{b, event.type == SDL_MOUSEBUTTONDOWN, x, y,
                                                         static_cast<double>(event.button.timestamp) / 1000.0});
            frame.pointer = PointerPos{x, y};
            break;
        }
        case SDL_MOUSEWHEEL:
            frame.events.emplace_back(WheelEvent{event.wheel.preciseX, event.wheel.preciseY});
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                frame.events.emplace_back(PointerLeaveEvent{});
                frame.pointer.reset();
            }
            break;
        case SDL_DROPBEGIN:
            frame.dropping.clear();
            break;
        case SDL_DROPFILE:
            // The bytes of the path as the other program sent them.
            if (event.drop.file) frame.dropping.emplace_back(event.drop.file);
            break;
        case SDL_DROPCOMPLETE:
            // A drop without files leaves `dropped` unset. The exchange empties `dropping` for the
            // next drop, and clear_events ends the hand-over.
            if (!frame.dropping.empty()) frame.dropped = std::exchange(frame.dropping, {});
            break;
        default:
            break;
    }
}

// SDL_GetModState gives the same KMOD bits as a key event's `mod`, so both share modifiers_of.
Modifiers held_sdl_modifiers() { return modifiers_of(static_cast<Uint16>(SDL_GetModState())); }

}  // namespace varnwick
