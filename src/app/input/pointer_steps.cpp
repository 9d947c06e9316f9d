#include "app/input/pointer_steps.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <iterator>

#include "domain/keys.hpp"

namespace varnwick {
namespace {

// A window settles in the frame after it appears; more frames in a row mean
// a window that stays hidden, which must not hold the pointer for ever.
constexpr int kMostFramesHeldForWindows = 3;

// A key going down that may run a command (a modifier alone does not).
bool presses_key(const InputEvent& e) {
    if (std::holds_alternative<ClipboardEvent>(e)) return true;
    const auto* k = std::get_if<KeyEvent>(&e);
    return k != nullptr && k->pressed && !is_modifier_key(k->key);
}

}  // namespace

bool toolkit_windows_settling() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return false;
    for (const ImGuiPopupData& popup : g->OpenPopupStack) {
        if (popup.Window == nullptr || !popup.Window->Active || popup.Window->Hidden) return true;
    }
    for (const ImGuiWindow* w : g->Windows) {
        if ((w->Flags & (ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip)) != 0) continue;
        if (w->Active && w->Hidden) return true;
    }
    return false;
}

bool hold_pointer_steps(InputFrame& input, bool windows_settling) {
    auto& events = input.events;
    bool transition = false;
    bool key_pressed = false;
    bool moved_while_down = false;
    const std::optional<PointerPos> seen = input.pointer_before;
    std::optional<PointerPos> pointer = seen;
    unsigned down = input.buttons_down;
    // Where the pointer must be seen before the event at the cut, if anywhere.
    std::optional<PointerPos> lead_in;
    bool held_for_windows = false;
    std::size_t cut = events.size();
    auto same = [](const std::optional<PointerPos>& p, const PointerPos& q) { return p && p->x == q.x && p->y == q.y; };
    for (std::size_t i = 0; i < events.size() && cut == events.size(); ++i) {
        const InputEvent& e = events[i];
        if (transition) {
            cut = i;
        } else if (const auto* b = std::get_if<PointerButtonEvent>(&e)) {
            const PointerPos at{b->x, b->y};
            const bool wait_for_windows =
                b->pressed && windows_settling && input.frames_held_for_windows < kMostFramesHeldForWindows;
            if (!same(seen, at) || !same(pointer, at) || (down != 0 && moved_while_down)) {
                // The toolkit takes a transition where it saw the pointer in
                // the frame before (what lies under it then takes it): the
                // pointer arrives there in a frame of its own first. With a
                // button down that frame is a drag, and it gets one more, as
                // a hand gives it many: a drag is often taken up in one
                // frame and followed from the next.
                cut = i;
                if (!same(pointer, at)) lead_in = at;
                if (down != 0) input.frames_before_later = 1;
            } else if (b->pressed && (key_pressed || wait_for_windows)) {
                cut = i;
                held_for_windows = wait_for_windows;
            } else {
                transition = true;
                const unsigned bit = 1u << static_cast<unsigned>(b->button);
                down = b->pressed ? (down | bit) : (down & ~bit);
            }
        } else {
            key_pressed |= presses_key(e);
            moved_while_down |= down != 0 && std::holds_alternative<PointerMoveEvent>(e);
        }
        if (cut == events.size()) pointer = pointer_after(pointer, e);
    }
    input.frames_held_for_windows = held_for_windows ? input.frames_held_for_windows + 1 : 0;
    input.buttons_down = down;
    if (cut == events.size()) return false;

    if (lead_in) {
        events.insert(events.begin() + static_cast<std::ptrdiff_t>(cut), PointerMoveEvent{lead_in->x, lead_in->y});
        pointer = lead_in;
        ++cut;
    }
    const auto rest = events.begin() + static_cast<std::ptrdiff_t>(cut);
    input.later.insert(input.later.begin(), std::make_move_iterator(rest), std::make_move_iterator(events.end()));
    events.erase(rest, events.end());
    input.pointer = pointer;
    return true;
}

}  // namespace varnwick
