/*
 * Compares the size just laid out with the size the toolkit stored, and asks for one more frame on
 * a mismatch.
 */
#include "app/auto_sized_windows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/widget_memory.hpp"

namespace varnwick {

bool content_size_changed(const ImGuiWindow* window) {
    const ImVec2 start = window->DC.CursorStartPos;
    // Rounded down because the stored size is in whole pixels; 120.6 against 120 would otherwise
    // ask for frames forever.
    const float w = std::floor(std::max(window->DC.CursorMaxPos.x, window->DC.IdealMaxPos.x) - start.x);
    const float h = std::floor(std::max(window->DC.CursorMaxPos.y, window->DC.IdealMaxPos.y) - start.y);
    return w != window->ContentSizeIdeal.x || h != window->ContentSizeIdeal.y;
}

void request_frame_for_resized_windows() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return;
    for (const ImGuiWindow* window : g->Windows) {
        if (!window->Active || (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) == 0) continue;
        if (content_size_changed(window)) {
            // One request serves all windows, so the search ends here.
            request_frame();
            return;
        }
    }
}

}  // namespace varnwick
