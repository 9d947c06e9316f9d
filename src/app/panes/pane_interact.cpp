/*
 * Builds press, click and drag sensing for plain rectangles on top of ImGui's active id. The
 * pressed area, its button and its origin are kept in one record per thread, which counts only
 * while ImGui's active id still matches it. An area has to call interact in each frame of its
 * press, or the release is not seen.
 */
#include "app/panes/pane_interact.hpp"

#include "app/panes/row_state.hpp"
#include "app/toolkit_text.hpp"

#include <imgui_internal.h>

namespace varnwick {
namespace {

// The press under way; id 0 means none.
struct ActivePress {
    ImGuiID id = 0;
    int button = -1;
    bool dragging = false;
    bool double_press = false;
    ImVec2 origin{0, 0};
};

// Only one area can be pressed at a time, as with the toolkit's active id.
ActivePress& active_press() {
    static thread_local ActivePress press;
    return press;
}

}  // namespace

// Runs in three steps: register the area and find out whether it is hovered, take a new press,
// then follow the press to its release. The last step also runs in the frame of the press, so
// press_pos is set at once.
AreaResponse interact(ImGuiID id, const ImRect& rect, Sense sense, bool allow_overlap) {
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    AreaResponse r;
    r.rect = rect;
    ActivePress& act = active_press();
    const bool is_active = g.ActiveId == id && act.id == id;
    // Comes before the early returns, since ImGui drops an active id that is not kept alive during
    // a frame.
    if (is_active) ImGui::KeepAliveID(id);
    // A clipped area is skipped unless it is pressed: a drag must still see its release after its
    // row has scrolled out of view.
    if (!ImGui::ItemAdd(rect, id) && !is_active) return r;
    r.hovered = ImGui::ItemHoverable(rect, id);
    bool may_press = r.hovered;
    if (allow_overlap) {
        // Someone drawn on top held the pointer in the last frame: leave it to them.
        if (g.HoveredIdPreviousFrame != 0 && g.HoveredIdPreviousFrame != id) may_press = false;
        ImGui::SetItemAllowOverlap();
    }
    if (sense == Sense::Hover) return r;

    if (may_press && !is_active) {
        // The lowest button wins when several go down in the same frame.
        for (int b = 0; b < 3; ++b) {
            if (!io.MouseClicked[b]) continue;
            ImGui::SetActiveID(id, g.CurrentWindow);
            g.ActiveIdMouseButton = b;
            act = ActivePress{id, b, false, io.MouseDoubleClicked[b], io.MouseClickedPos[b]};
            r.pressed = true;
            break;
        }
    }
    if (g.ActiveId == id && act.id == id) {
        r.press_pos = act.origin;
        // The distance is squared: with a threshold of 6, the drag starts at 36. Other buttons
        // never start one.
        if (sense == Sense::ClickAndDrag && act.button == 0 && !act.dragging &&
            io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold) {
            act.dragging = true;
            r.drag_started = true;
        }
        // A release ends a drag wherever the pointer is, but makes a click only while the pointer
        // is still on the area.
        if (!io.MouseDown[act.button]) {
            if (act.dragging) {
                r.drag_stopped = true;
            } else if (rect.Contains(io.MousePos)) {
                r.clicked[act.button] = true;
                r.toolkit_double = act.double_press;
            }
            ImGui::ClearActiveID();
            act = ActivePress{};
        } else {
            r.dragged = act.dragging;
        }
    }
    return r;
}

bool active_press_origin(ImVec2* out) {
    const ActivePress& act = active_press();
    // The record can be stale when another widget has taken the active id.
    if (act.id == 0 || GImGui->ActiveId != act.id) return false;
    if (out != nullptr) *out = act.origin;
    return true;
}

bool pointer_click_or_drag_this_frame() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] < io.MouseDragThreshold * io.MouseDragThreshold) {
        return true;
    }
    return io.MouseDown[0] && io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold;
}

bool modifiers_plain() {
    const ImGuiIO& io = ImGui::GetIO();
    return !io.KeyAlt && !io.KeyCtrl && !io.KeyShift && !io.KeySuper;
}

void area_hover_text(const AreaResponse& r, std::string_view text) {
    if (r.hovered && !text.empty()) tooltip_text(text);
}

// Hashed in a chain from a fixed seed, so the same three values give the same id in any window.
ImGuiID pane_id(const char* name, unsigned side, int index) {
    ImGuiID id = ImHashStr(name, 0, 0x9E3779B9u);
    id = ImHashData(&side, sizeof side, id);
    return ImHashData(&index, sizeof index, id);
}

}  // namespace varnwick

namespace varnwick {

void open_pane_popup(ImGuiID id) { ImGui::OpenPopupEx(id, ImGuiPopupFlags_None); }

bool begin_pane_popup(ImGuiID id) {
    return ImGui::BeginPopupEx(
        id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
}

}  // namespace varnwick
