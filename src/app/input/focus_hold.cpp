#include "app/input/focus_hold.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <iterator>

namespace varnwick {
namespace {

// A focus move resolves when the next frame starts, its activation at the
// latest in the frame after; more held frames in a row mean something asks
// for the keyboard again and again.
constexpr int kMostFramesHeld = 4;

}  // namespace

bool keyboard_focus_moving() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return false;
    const bool requested = g->NavMoveSubmitted && (g->NavMoveFlags & ImGuiNavMoveFlags_FocusApi) != 0;
    return requested || g->NavNextActivateId != 0;
}

bool hold_while_focus_moves(InputFrame& input) {
    if (!keyboard_focus_moving() || input.frames_held_for_focus >= kMostFramesHeld) {
        input.frames_held_for_focus = 0;
        return false;
    }
    ++input.frames_held_for_focus;
    input.later.insert(input.later.end(), std::make_move_iterator(input.events.begin()),
                       std::make_move_iterator(input.events.end()));
    input.events.clear();
    return !input.later.empty();
}

}  // namespace varnwick
