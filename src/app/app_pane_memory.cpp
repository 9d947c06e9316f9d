/*
 * Moves the row click record on from ImGui's mouse state and drops the open marker once its time
 * is up.
 */
#include "app/app_pane_memory.hpp"

#include <imgui.h>

#include "app/panes/row_state.hpp"

namespace varnwick {

void advance_row_clicks() {
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Left) || ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    const bool dragging = (ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left)) &&
                          ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (clicked || dragging) row_clicks_advance(row_clicks_record());
}

bool age_open_feedback(double now) {
    auto fb = open_feedback_get();
    if (!fb) return false;
    // The caller's clock must be the one that set started; at exactly the limit the marker is
    // already gone.
    if (now - fb->started >= kOpenFeedbackSeconds) {
        open_feedback_clear();
        return false;
    }
    return true;
}

}  // namespace varnwick
