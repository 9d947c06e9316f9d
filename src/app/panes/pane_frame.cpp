#include "app/panes/pane_frame.hpp"

#include "app/panes/file_list.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/status_line.hpp"
#include "app/panes/tab_strip.hpp"
#include "app/panes/toolbar.hpp"

namespace varnwick {

PaneOutput pane_show(const ImRect& region, PaneState& pane, const PaneInputs& in) {
    PaneOutput out;
    const ImGuiIO& io = ImGui::GetIO();

    // A press with any button over the visible part of the pane.
    const bool any_press =
        io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2] || io.MouseClicked[3] || io.MouseClicked[4];
    if (any_press && region.Contains(io.MousePos) &&
        ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
        out.pressed = true;
    }
    if (pane.tabs.empty()) return out;

    // The strip, then the tab changes it asked for.
    TabRequests requests;
    tab_strip_show(region, pane, in, out, requests);
    tab_strip_apply(pane, requests, out);

    // Toolbar and breadcrumb of the (possibly new) current tab.
    Panel& tab = pane.tabs[pane.current];
    toolbar_show(region, tab, in, out);

    // File list.
    const ImRect band(region.Min.x + 8.0f, region.Min.y + 88.0f, region.Max.x - 8.0f, region.Max.y - 40.0f);
    if (band.GetWidth() > 0.0f && band.GetHeight() > 0.0f) {
        if (tab.tiles_view) {
            file_list_show(band, tab, in, out);
        } else {
            // A narrow pane scrolls sideways instead of squeezing the columns.
            const float w = table_width(band.GetWidth(), in.widths, in.columns);
            ImGui::SetCursorScreenPos(band.Min);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
            ImGui::SetNextWindowContentSize(ImVec2(w, 0.0f));
            ImGui::BeginChild(pane_id("columns-scroll", in.side), band.GetSize(), false,
                              ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoNav);
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const float h = std::max(64.0f, ImGui::GetContentRegionAvail().y);
            file_list_show(ImRect(origin.x, origin.y, origin.x + w, origin.y + h), tab, in, out);
            ImGui::EndChild();
            ImGui::PopStyleColor();
            ImGui::PopStyleVar();
        }
    }
    out.region = region;

    // Status line.
    status_line_show(region, tab);
    return out;
}

}  // namespace varnwick
