#include "app/input/imgui_feed.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app/toolkit_text.hpp"

namespace varnwick {
namespace {

// Index of the keypad Enter, which the program folds into Enter.
constexpr int keypad_enter_index = 200;

int button_index(PointerButton b) { return static_cast<int>(b); }

// Keys the toolkit edits text with, in its own order within a frame, after
// the frame's typed text: one of them per frame keeps the typed order.
bool edits_text(const KeyEvent& e) {
    if (e.mods.ctrl || e.mods.alt || e.mods.command) return !is_modifier_key(e.key);
    switch (e.key) {
        case Key::Tab:
        case Key::Left:
        case Key::Right:
        case Key::Up:
        case Key::Down:
        case Key::PageUp:
        case Key::PageDown:
        case Key::Home:
        case Key::End:
        case Key::Insert:
        case Key::Delete:
        case Key::Backspace:
        case Key::Enter:
        case Key::Escape: return true;
        default: return false;
    }
}

}  // namespace

void configure_imgui_keys(ImGuiIO& io) {
    auto map = [&io](ImGuiKey k, Key key) { io.KeyMap[k] = key_code(key); };
    map(ImGuiKey_Tab, Key::Tab);
    map(ImGuiKey_LeftArrow, Key::Left);
    map(ImGuiKey_RightArrow, Key::Right);
    map(ImGuiKey_UpArrow, Key::Up);
    map(ImGuiKey_DownArrow, Key::Down);
    map(ImGuiKey_PageUp, Key::PageUp);
    map(ImGuiKey_PageDown, Key::PageDown);
    map(ImGuiKey_Home, Key::Home);
    map(ImGuiKey_End, Key::End);
    map(ImGuiKey_Insert, Key::Insert);
    map(ImGuiKey_Delete, Key::Delete);
    map(ImGuiKey_Backspace, Key::Backspace);
    map(ImGuiKey_Space, Key::Space);
    map(ImGuiKey_Enter, Key::Enter);
    map(ImGuiKey_Escape, Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = keypad_enter_index;
    map(ImGuiKey_A, Key::A);
    map(ImGuiKey_C, Key::C);
    map(ImGuiKey_V, Key::V);
    map(ImGuiKey_X, Key::X);
    map(ImGuiKey_Y, Key::Y);
    map(ImGuiKey_Z, Key::Z);
}

void ImGuiInputFeeder::feed(const InputFrame& frame, ImGuiIO& io) {
    // The buttons as the platform back end found them, before the feeder's
    // own state replaces them.
    bool state_down[kButtons];
    for (int b = 0; b < kButtons; ++b) state_down[b] = io.MouseDown[b];
    // Keys that go up at the start of this frame may not go down again in it.
    std::vector<int> keys_touched = pending_key_releases_;
    for (int k : pending_key_releases_) io.KeysDown[k] = false;
    std::vector<int> buttons_touched = pending_button_releases_;
    for (int b : pending_button_releases_) buttons_down_[b] = false;
    pending_key_releases_.clear();
    pending_button_releases_.clear();
    begin_typed_text();

    const bool was_behind = behind_;
    std::vector<InputEvent> events = std::move(waiting_keys_);
    waiting_keys_.clear();
    events.insert(events.end(), frame.events.begin(), frame.events.end());

    std::vector<int> keys_pressed;
    std::vector<int> buttons_pressed;
    Modifiers press_mods;
    // The modifiers as of the last key handed over: those held at the end of
    // the frame may belong to keys that wait.
    Modifiers fed_mods = was_behind ? fed_mods_ : frame.held;
    std::optional<PointerPos> fed_pointer;
    bool pointer_fed = false;
    double fed_at = 0;  // the time of the last pointer event handed over
    bool edited = false;  // a key that edits text went down in this frame
    auto touched = [&](int k) { return std::find(keys_touched.begin(), keys_touched.end(), k) != keys_touched.end(); };
    // False when the press must wait for a later frame.
    auto press_key = [&](const KeyEvent& e) {
        const int k = key_code(e.key);
        if (k >= key_count) return true;
        // The toolkit repeats a held key itself; the system's repeats add nothing.
        if (e.repeat && io.KeysDown[k] && !touched(k)) return true;
        if (edits_text(e) && (touched(k) || edited)) return false;
        edited |= edits_text(e);
        io.KeysDown[k] = true;
        keys_pressed.push_back(k);
        keys_touched.push_back(k);
        press_mods.ctrl |= e.mods.ctrl;
        press_mods.shift |= e.mods.shift;
        press_mods.alt |= e.mods.alt;
        press_mods.command |= e.mods.command;
        return true;
    };
    for (InputEvent& event : events) {
        // Once one event waits, all after it wait behind it.
        if (!waiting_keys_.empty()) {
            waiting_keys_.push_back(std::move(event));
            continue;
        }
        const bool fed = std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, KeyEvent>) {
                    if (e.pressed) return press_key(e);
                    const int k = key_code(e.key);
                    if (k >= key_count) return true;
                    if (std::find(keys_pressed.begin(), keys_pressed.end(), k) != keys_pressed.end()) {
                        pending_key_releases_.push_back(k);
                    } else {
                        io.KeysDown[k] = false;
                        keys_touched.push_back(k);
                    }
                } else if constexpr (std::is_same_v<T, ClipboardEvent>) {
                    return press_key(e.origin);
                } else if constexpr (std::is_same_v<T, TextEvent>) {
                    if (edited) return false;
                    feed_typed_text(io, e.text);
                } else if constexpr (std::is_same_v<T, PointerMoveEvent>) {
                    fed_pointer = PointerPos{e.x, e.y};
                    pointer_fed = true;
                    if (e.at > 0) fed_at = e.at;
                } else if constexpr (std::is_same_v<T, PointerLeaveEvent>) {
                    fed_pointer.reset();
                    pointer_fed = true;
                } else if constexpr (std::is_same_v<T, PointerButtonEvent>) {
                    const int b = button_index(e.button);
                    fed_pointer = PointerPos{e.x, e.y};
                    pointer_fed = true;
                    if (e.at > 0) fed_at = e.at;
                    if (b >= kButtons) return true;
                    buttons_touched.push_back(b);
                    if (e.pressed) {
                        buttons_down_[b] = true;
                        buttons_pressed.push_back(b);
                    } else if (std::find(buttons_pressed.begin(), buttons_pressed.end(), b) != buttons_pressed.end()) {
                        pending_button_releases_.push_back(b);
                    } else {
                        buttons_down_[b] = false;
                    }
                } else if constexpr (std::is_same_v<T, WheelEvent>) {
                    io.MouseWheel += e.dy;
                    io.MouseWheelH += e.dx;
                }
                return true;
            },
            event);
        if (!fed) {
            waiting_keys_.push_back(std::move(event));
        } else if (const auto* k = std::get_if<KeyEvent>(&event)) {
            fed_mods = k->mods;
        } else if (const auto* c = std::get_if<ClipboardEvent>(&event)) {
            fed_mods = c->origin.mods;
        }
    }
    behind_ = !waiting_keys_.empty() || !frame.later.empty();

    // A release the window system never sent (the pointer was taken away
    // while a button was down) shows in its state once nothing waits.
    if (!behind_) {
        for (int b = 0; b < kButtons; ++b) {
            const bool touched_now = std::find(buttons_touched.begin(), buttons_touched.end(), b) != buttons_touched.end();
            if (buttons_down_[b] && !state_down[b] && !touched_now) buttons_down_[b] = false;
        }
    }
    for (int b = 0; b < kButtons; ++b) io.MouseDown[b] = buttons_down_[b];

    if (waiting_keys_.empty()) {
        fed_pointer = frame.pointer;
        pointer_fed = true;
    }
    if (pointer_fed) {
        pointer_x_ = fed_pointer ? fed_pointer->x : -FLT_MAX;
        pointer_y_ = fed_pointer ? fed_pointer->y : -FLT_MAX;
    }
    io.MousePos = ImVec2(pointer_x_, pointer_y_);

    // While input is handed over late, the toolkit's clock follows the
    // events' own times (it only ever moves on), then catches up.
    if (frame.clock > 0) {
        constexpr double least_step = 0.001;
        const bool late = was_behind || behind_;
        double target = frame.clock;
        if (late) target = fed_at > 0 ? std::min(fed_at, frame.clock) : toolkit_clock_;
        if (toolkit_clock_ > 0 && (late || clock_lagging_)) {
            target = std::max(target, toolkit_clock_ + least_step);
            io.DeltaTime = static_cast<float>(target - toolkit_clock_);
        }
        toolkit_clock_ = target;
        clock_lagging_ = target < frame.clock;
    }

    const Modifiers& held_mods = behind_ ? fed_mods : frame.held;
    fed_mods_ = held_mods;
    io.KeyCtrl = held_mods.ctrl || press_mods.ctrl;
    io.KeyShift = held_mods.shift || press_mods.shift;
    io.KeyAlt = held_mods.alt || press_mods.alt;
    io.KeySuper = false;
}

}  // namespace varnwick
