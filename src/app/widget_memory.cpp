/*
 * Keeps one record per ImGui context, holding the values widgets remember between frames and a
 * flag asking for another frame. The first lookup creates the record. A fade stores its progress
 * there and raises the flag until it arrives; taking the request reads and clears it.
 */
#include "app/widget_memory.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>

namespace varnwick {
namespace {

struct ContextState {
    WidgetMemory memory;
    bool frame_requested = false;
};

std::map<ImGuiContext*, ContextState>& states() {
    static std::map<ImGuiContext*, ContextState> all;
    return all;
}

ContextState& state() { return states()[ImGui::GetCurrentContext()]; }

struct Fade {
    float value = 0;
};

}  // namespace

WidgetMemory& widget_memory() { return state().memory; }
// Must run while the context to be released is still the current one.
void release_widget_memory() { states().erase(ImGui::GetCurrentContext()); }

ImGuiID memory_id(std::string_view text) { return ImHashStr(text.data(), text.size(), 0); }
ImGuiID memory_id(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }

float animate_bool(ImGuiID id, bool on, float seconds) {
    const float target = on ? 1.0f : 0.0f;
    // A first call starts at the target, so a new widget appears without a fade.
    Fade& fade = widget_memory().get_or<Fade>(id, Fade{target});
    if (fade.value != target) {
        // A 0.016 s frame over 0.08 s moves 0.2, about five frames for a full fade; zero or
        // negative seconds jump at once.
        const float step = seconds > 0 ? ImGui::GetIO().DeltaTime / seconds : 1.0f;
        fade.value = on ? std::min(1.0f, fade.value + step) : std::max(0.0f, fade.value - step);
        if (fade.value != target) request_frame();
    }
    return fade.value;
}

void request_frame() { state().frame_requested = true; }

bool take_frame_request() {
    ContextState& s = state();
    const bool r = s.frame_requested;
    s.frame_requested = false;
    return r;
}

}  // namespace varnwick
