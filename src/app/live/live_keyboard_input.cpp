/*
 * Turns the key and text events of a window's input frame into C64 presses, releases and taps for
 * a keyboard capture. Each mapping pass first takes out the live view's own keys, then Esc while
 * the C64 has the keyboard, and maps what is left. `held` ties the paths together: a press records
 * its C64 keys under its PC key, and the release sends that record back instead of mapping the key
 * again. An error in mapping or sending asks the capture to stop and fills `last_error`, which
 * keeps the per-frame start from trying again until a click or the menu switch does. Polling later
 * joins and drops the ended capture.
 */
#include "app/live/live_keyboard_input.hpp"

#include <algorithm>
#include <iterator>

#include "app/language.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {

bool capture_active(LiveKeyboardInput& input) {
    return input.capture && keyboard_capture_status(*input.capture).kind == KeyboardCaptureStateKind::Active;
}

// Prefers the physical key, so that a press and its release meet at the same entry of `held` even
// when layout or modifiers gave them different `key` values.
Key pc_key_of(const KeyEvent& e) { return e.physical != Key::None ? e.physical : e.key; }

bool is_keyboard_event(const InputEvent& e) {
    return std::holds_alternative<KeyEvent>(e) || std::holds_alternative<ClipboardEvent>(e) ||
           std::holds_alternative<TextEvent>(e);
}

void remove_keyboard_events(InputFrame& frame) { std::erase_if(frame.events, is_keyboard_event); }

// Joins the stopping captures whose workers have ended.
void reap_stopping(LiveKeyboardInput& input) {
    std::erase_if(input.stopping, [](std::unique_ptr<KeyboardCapture>& c) {
        // A capture whose worker still runs stays in the list, so that the join does not hold up
        // the frame.
        if (!keyboard_capture_ended(*c)) return false;
        keyboard_capture_finish(*c);
        return true;
    });
}

// A new capture, unless one asked to stop still holds the device's keys
// (then nothing yet: the next frame tries again). The start's failure text.
std::optional<std::string> start_capture(LiveKeyboardInput& input, const LiveKeyboardDevice& device) {
    reap_stopping(input);
    // No text does not prove that a capture runs: it also comes back while an older one is
    // stopping, so callers look at `capture` itself.
    if (input.capture || !input.stopping.empty()) return std::nullopt;
    auto started = keyboard_capture_start(device.client, device.repaint);
    if (!started.ok()) return word(started.error());
    input.capture = std::move(started.value());
    return std::nullopt;
}

void fail_keyboard(LiveKeyboardInput& input, std::string text) {
    input.last_error = std::move(text);
    input.wanted = false;
    input.active = false;
    input.latched_keys.clear();
    // This asks for the stop but keeps the object; keyboard_poll_capture joins and drops it once
    // its state shows that it ended.
    if (input.capture) keyboard_capture_stop(*input.capture);
    input.held.clear();
}

// Drops the keys some held PC key still holds down on the C64.
C64Keys without_held(C64Keys keys, const LiveKeyboardInput& input, std::optional<Key> except = std::nullopt) {
    // Two PC keys can hold the same C64 key. If A and B both list X, A's release must not let X go
    // while B is down: X is dropped from the list here, and B's own release sends it.
    std::erase_if(keys, [&](const std::string& key) {
        for (const auto& [pc, c64] : input.held) {
            if (except && pc == *except) continue;
            if (std::find(c64.begin(), c64.end(), key) != c64.end()) return true;
        }
        return false;
    });
    return keys;
}

bool plain_alt(const Modifiers& m) { return m.alt && !m.ctrl && !m.shift && !m.command; }

// F11, Alt+F2 and Alt+F3 (with the replay buffer on) belong to the live view.
void take_own_keys(LiveKeyboardInput& input, InputFrame& frame, bool focused) {
    std::erase_if(frame.events, [&](const InputEvent& event) {
        const auto* e = std::get_if<KeyEvent>(&event);
        if (!e) return false;
        const Key key = pc_key_of(*e);
        if (key == Key::F11) {
            const bool plain = !e->mods.alt && !e->mods.ctrl && !e->mods.shift && !e->mods.command;
            if (focused && e->pressed && !e->repeat && plain && !input.f11_down) {
                // Flipped rather than set, so two full presses within one frame cancel each other
                // out.
                input.full_screen_request = !input.full_screen_request;
            }
            // F11 is taken whatever its modifiers or the focus, so it reaches neither the C64 nor
            // later readers of the frame. The flag makes one press count once until its release.
            input.f11_down = e->pressed && focused;
            return true;
        }
        if (key == Key::F2) {
            // Once Alt+F2 was taken, F2 stays taken up to its release, even if Alt went up first;
            // otherwise the C64 would get the tail of a shortcut.
            if (input.f2_down) {
                input.f2_down = e->pressed && focused;
                return true;
            }
            if (focused && e->pressed && plain_alt(e->mods)) {
                if (!e->repeat) input.screen_shot_request = true;
                input.f2_down = true;
                return true;
            }
            return false;
        }
        if (key == Key::F3) {
            if (input.f3_down) {
                input.f3_down = e->pressed && focused;
                return true;
            }
            // With the replay buffer off, a new Alt+F3 passes on as an ordinary key. The check of
            // `f3_down` comes first, so a press taken earlier is still followed to its release if
            // the buffer goes off meanwhile.
            if (input.replay_on && focused && e->pressed && plain_alt(e->mods)) {
                if (!e->repeat) input.save_replay_request = true;
                input.f3_down = true;
                return true;
            }
        }
        return false;
    });
}

// `pressed` makes the caller give the keyboard back, while `taken` also covers a lone release,
// which merely counts as used input.
struct EscOutcome {
    bool pressed = false;
    bool taken = false;
};

EscOutcome take_escape(LiveKeyboardInput& input, InputFrame& frame, bool running) {
    EscOutcome out;
    std::erase_if(frame.events, [&](const InputEvent& event) {
        const auto* e = std::get_if<KeyEvent>(&event);
        // Esc hands the keyboard back on its press, so its release often comes in a later frame
        // with `running` false. `esc_down` still claims that release, and the interface does not
        // see half a key stroke.
        if (!e || pc_key_of(*e) != Key::Escape || !(running || input.esc_down)) return false;
        input.esc_down = e->pressed;
        if (e->pressed) out.pressed = true;
        out.taken = true;
        return true;
    });
    return out;
}

// Needs a capture in `input`. An empty list counts as success: it is what remains when other held
// PC keys cover each C64 key concerned.
Result<void, std::string> send_event(LiveKeyboardInput& input, KeyTransition transition, C64Keys keys) {
    if (keys.empty()) return {};
    auto sent = keyboard_capture_send(*input.capture, {transition, std::move(keys)});
    if (!sent) return word(sent.error());
    return {};
}

Result<void, std::string> map_press(LiveKeyboardInput& input, const KeyEvent& e, const TextEvent* text) {
    const Key pc = pc_key_of(e);
    // The C64 key stays down until the PC key goes up, so repeats send nothing. Keys that
    // keyboard_toggle recorded as already down are passed over here too.
    if (e.repeat || input.held.contains(pc)) return {};
    if (e.key == Key::F12) {
        auto sent = send_event(input, KeyTransition::Tap, {"restore"});
        // An empty entry, because the tap has already let RESTORE go and the release of F12 has
        // nothing to send.
        if (sent.ok()) input.held[pc] = {};
        return sent;
    }
    std::optional<C64Keys> keys;
    // Keys with a fixed mapping ignore their text. The others go by the character the PC typed,
    // which follows its layout, or by the key's own character when no text came with the press.
    if (auto fixed = keyboard_fixed_key(e.key, e.mods.shift)) {
        keys = keyboard_add_modifiers(std::move(*fixed), e.mods.ctrl, e.mods.alt, false);
    } else {
        std::optional<char32_t> c;
        bool typed = false;
        if (text) {
            c = text_single_char(text->text);
            typed = true;
        } else {
            c = keyboard_key_char(e.key);
        }
        // Nothing is sent or recorded for a key without a usable character, so its release is
        // ignored as well.
        if (!c) return {};
        auto base = keyboard_char_to_keys(*c, e.mods.shift);
        if (!base) return {};
        // AltGr (right Alt here, Ctrl+Alt elsewhere) types characters; it is
        // neither CTRL nor the Commodore key.
        if (typed && e.altgr) {
            keys = std::move(*base);
        } else {
            keys = keyboard_add_modifiers(std::move(*base), e.mods.ctrl, e.mods.alt, typed);
        }
    }
    // Sent is what is not yet down, but recorded is the full list. With A holding {x} and B
    // mapping to {x, y}, B's press sends y; A's release then sends nothing, and B's release sends
    // x and y. The entry must go in after without_held, which would otherwise find the new keys as
    // held and drop them all.
    auto sent = send_event(input, KeyTransition::Press, without_held(*keys, input));
    input.held[pc] = std::move(*keys);
    return sent;
}

Result<void, std::string> map_release(LiveKeyboardInput& input, const KeyEvent& e) {
    const Key pc = pc_key_of(e);
    const auto found = input.held.find(pc);
    if (found == input.held.end()) return {};
    C64Keys keys = std::move(found->second);
    // Erased before the filter runs, or the key's own entry would keep its C64 keys from being
    // released.
    input.held.erase(found);
    return send_event(input, KeyTransition::Release, without_held(std::move(keys), input));
}

// Types text that followed no key press, one tap per character in order. Characters without a C64
// mapping are skipped.
Result<void, std::string> map_text(LiveKeyboardInput& input, std::string_view text) {
    C64Keys keys;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = next_code_point(text, pos);
        // Skipping relies on next_code_point moving `pos` on even when it returns nothing;
        // otherwise the loop would not end.
        if (!c) continue;
        auto mapped = keyboard_char_to_keys(*c, false);
        if (!mapped) continue;
        auto sent = send_event(input, KeyTransition::Tap, without_held(std::move(*mapped), input));
        if (!sent.ok()) return sent;
    }
    return {};
}

Result<void, std::string> map_events(LiveKeyboardInput& input, const InputFrame& frame) {
    for (std::size_t i = 0; i < frame.events.size(); ++i) {
        const InputEvent& event = frame.events[i];
        Result<void, std::string> sent;
        if (const auto* text = std::get_if<TextEvent>(&event)) {
            sent = map_text(input, text->text);
        } else {
            const KeyEvent* key = std::get_if<KeyEvent>(&event);
            // A clipboard shortcut carries the key event behind it, and the C64 gets that chord
            // instead of a copy or paste.
            if (const auto* chord = std::get_if<ClipboardEvent>(&event)) key = &chord->origin;
            if (!key) continue;
            if (!key->pressed) {
                sent = map_release(input, *key);
            } else {
                const TextEvent* typed = nullptr;
                if (i + 1 < frame.events.size()) typed = std::get_if<TextEvent>(&frame.events[i + 1]);
                // Text right after a press belongs to that press. It is stepped over, or map_text
                // would type the character a second time.
                if (typed) ++i;
                sent = map_press(input, *key, typed);
            }
        }
        if (!sent.ok()) return sent;
    }
    return {};
}

}  // namespace

void keyboard_give_back(LiveKeyboardInput& input) {
    input.active = false;
    input.latched_keys.clear();
    // With the records gone, later releases of these PC keys send nothing; the clear below lets go
    // of what they had down.
    input.held.clear();
    if (input.capture) keyboard_capture_clear(*input.capture);
}

void keyboard_start_capture(LiveKeyboardInput& input, bool focused, const LiveKeyboardDevice& device) {
    input.wanted = true;
    if (!input.capture && !input.last_error) input.last_error = start_capture(input, device);
    if (!focused) {
        input.released_by_esc = false;
        // `was_focused` limits this to the frame in which the focus goes. Clearing
        // `released_by_esc` above lets typing resume when the focus returns.
        if (input.was_focused) keyboard_give_back(input);
    } else if (!input.released_by_esc) {
        input.active = capture_active(input);
    }
    input.was_focused = focused;
}

bool keyboard_poll_capture(LiveKeyboardInput& input) {
    reap_stopping(input);
    if (!input.capture) return false;
    const KeyboardCaptureState state = keyboard_capture_status(*input.capture);
    // Past this check the capture is over, failed or not, and all it held is forgotten. Only a
    // failure returns true and leaves its text in `last_error`.
    if (state.kind == KeyboardCaptureStateKind::Active || state.kind == KeyboardCaptureStateKind::StopRequested) {
        return false;
    }
    const bool failed = state.kind == KeyboardCaptureStateKind::Failed;
    if (failed) input.last_error = word(state.failure);
    keyboard_capture_finish(*input.capture);
    input.capture.reset();
    input.active = false;
    input.latched_keys.clear();
    input.held.clear();
    return failed;
}

bool keyboard_map_pc_event(LiveKeyboardInput& input, InputFrame& frame, bool focused) {
    // Taken first, so that these shortcuts work without a running capture and are not mapped to
    // C64 keys.
    take_own_keys(input, frame, focused);
    if (focused) {
        if (input.wanted && !input.released_by_esc) input.active = capture_active(input);
        input.was_focused = true;
    } else {
        // The releases may go to another window, so the flags are not left waiting for them.
        input.f11_down = input.f3_down = input.f2_down = false;
    }
    // Read before the focus handling switches `active` off, so that the frame in which the focus
    // is lost still has its keyboard events removed.
    const bool running = input.active && capture_active(input);
    const EscOutcome esc = take_escape(input, frame, running);
    if (!focused) {
        input.esc_down = false;
        input.released_by_esc = false;
        if (input.was_focused) keyboard_give_back(input);
        input.was_focused = false;
        if (running) remove_keyboard_events(frame);
        return running || esc.taken;
    }
    if (!running) return esc.taken;
    if (esc.pressed) {
        // The whole frame is dropped, including keys before Esc, and none of it is mapped.
        remove_keyboard_events(frame);
        input.released_by_esc = true;
        input.esc_release_note = true;
        keyboard_give_back(input);
        return true;
    }
    auto mapped = map_events(input, frame);
    remove_keyboard_events(frame);
    if (!mapped.ok()) fail_keyboard(input, mapped.error());
    return true;
}

void keyboard_send_keys(LiveKeyboardInput& input, const C64Keys& keys, const LiveKeyboardDevice& device) {
    // Keys held on the PC are left out, or the release after the click would let them go under the
    // user's fingers.
    C64Keys left = without_held(keys, input);
    if (left.empty()) return;
    // A click is an explicit request, so it may try again after an earlier failure.
    input.last_error.reset();
    if (auto failed = start_capture(input, device)) {
        fail_keyboard(input, *failed);
        return;
    }
    // The capture before still lets its keys go: this click is dropped.
    if (!input.capture) return;
    Result<void, std::string> sent;
    if (keys == C64Keys{"restore"}) {
        sent = send_event(input, KeyTransition::Tap, left);
    } else {
        sent = send_event(input, KeyTransition::Press, left);
        if (sent.ok()) sent = send_event(input, KeyTransition::Release, left);
    }
    if (!sent.ok()) fail_keyboard(input, sent.error());
}

bool keyboard_is_on(LiveKeyboardInput& input) { return input.active && capture_active(input); }

void keyboard_toggle(LiveKeyboardInput& input, const std::vector<Key>& down_now, const LiveKeyboardDevice& device) {
    if (keyboard_is_on(input)) {
        // Turning the switch off uses the same mark as Esc; without it keyboard_start_capture
        // would set `active` again on the next focused frame.
        input.released_by_esc = true;
        keyboard_give_back(input);
        return;
    }
    input.last_error = start_capture(input, device);
    if (!input.capture) return;
    // Empty entries make map_press ignore the repeats of these keys and map_release send nothing
    // for them.
    for (const Key key : down_now) input.held[key] = {};
    input.active = true;
    input.released_by_esc = false;
}

void keyboard_release(LiveKeyboardInput& input) {
    if (input.capture) {
        keyboard_capture_stop(*input.capture);
        // Moved aside instead of joined, so closing the view does not wait. While it is listed
        // here, start_capture refuses a new capture.
        input.stopping.push_back(std::move(input.capture));
    }
    reap_stopping(input);
    input.active = false;
    input.wanted = false;
    input.latched_keys.clear();
    input.held.clear();
}

bool keyboard_workers_ended(LiveKeyboardInput& input) {
    reap_stopping(input);
    return !input.capture && input.stopping.empty();
}

std::vector<std::shared_ptr<KeyboardCaptureShared>> keyboard_capture_states(const LiveKeyboardInput& input) {
    std::vector<std::shared_ptr<KeyboardCaptureShared>> out;
    // Shared ownership lets another thread keep waiting on a state after the capture object itself
    // has been dropped here.
    if (input.capture) out.push_back(input.capture->shared_state());
    for (const auto& c : input.stopping) out.push_back(c->shared_state());
    return out;
}

}  // namespace varnwick
