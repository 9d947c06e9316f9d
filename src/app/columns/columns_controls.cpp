/*
 * Remembers a control's screen rectangle under its key, stamped with the frame that drew it, and
 * gives it back only while that stamp is fresh.
 */
#include "app/columns/columns_controls.hpp"

#include "app/widget_memory.hpp"

namespace varnwick {
namespace {

struct ColumnsControlRect {
    ImVec2 min, max;
    int frame = 0;
};

ImGuiID columns_control_id(std::string_view key) { return memory_id(key, memory_id("columns-control")); }

}  // namespace

void note_columns_control(std::string_view key, ImVec2 min, ImVec2 max) {
    widget_memory().set(columns_control_id(key), ColumnsControlRect{min, max, ImGui::GetFrameCount()});
}

std::optional<std::pair<ImVec2, ImVec2>> columns_control_rect(std::string_view key) {
    const ColumnsControlRect* r = widget_memory().find<ColumnsControlRect>(columns_control_id(key));
    // Noted in frame 10, a rectangle is given in frame 11 but not in frame 12.
    if (r == nullptr || r->frame + 1 < ImGui::GetFrameCount()) return std::nullopt;
    return std::make_pair(r->min, r->max);
}

}  // namespace varnwick
