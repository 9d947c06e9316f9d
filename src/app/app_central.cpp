#include "app/app_central.hpp"

#include <imgui.h>

#include <string>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "domain/file_entry.hpp"

namespace varnwick {
namespace {

void draw_pane(App& app, unsigned side, ImVec2 pos, ImVec2 size) {
    PaneState& pane = app.panes[side];
    Panel& tab = pane.tabs[pane.current];
    const bool active = app.active_side == side;
    app.pane_rects[side] = PaneArea{pos.x, pos.y, pos.x + size.x, pos.y + size.y};

    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    const std::string id = side == 0 ? "pane-left" : "pane-right";
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        if (i) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(panel_title(pane.tabs[i]).c_str(), i == pane.current, 0,
                              ImVec2(ImGui::CalcTextSize(panel_title(pane.tabs[i]).c_str()).x, 0))) {
            pane.current = i;
            app.active_side = side;
        }
        ImGui::PopID();
    }
    ImGui::TextDisabled("%s", tab.location.empty() ? "This PC" : tab.location.c_str());
    if (tab.listing_error) ImGui::TextColored(ImVec4(0.94f, 0.35f, 0.35f, 1), "%s", tab.listing_error->c_str());
    ImGui::Separator();

    ImGui::BeginChild("rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoNav);
    const float row_h = ImGui::GetTextLineHeightWithSpacing();
    tab.view_metrics[1] = ImGui::GetContentRegionAvail().y;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(tab.visible.size()), row_h);
    if (tab.scroll_to_cursor && active && tab.cursor < tab.visible.size()) {
        clipper.ForceDisplayRangeByIndices(static_cast<int>(tab.cursor), static_cast<int>(tab.cursor) + 1);
    }
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const FileEntry& e = tab.entries[tab.visible[static_cast<std::size_t>(row)]];
            const bool marked = tab.selection.count(e.os_name) > 0;
            const bool at_cursor = static_cast<std::size_t>(row) == tab.cursor;
            ImGui::PushID(row);
            if (marked) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.55f, 0.2f, 1));
            const std::string label = e.is_dir ? "[" + e.name + "]" : e.name;
            if (ImGui::Selectable(label.c_str(), at_cursor && active, ImGuiSelectableFlags_AllowDoubleClick)) {
                tab.cursor = static_cast<std::size_t>(row);
                app.active_side = side;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && e.is_dir)
                    app.pending_commands.push_back(Command::with_path(CommandId::Navigate, e.os_name));
            }
            if (at_cursor && active && tab.scroll_to_cursor) {
                ImGui::SetScrollHereY();
                tab.scroll_to_cursor = false;
            }
            if (marked) ImGui::PopStyleColor();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        app.active_side = side;
    ImGui::End();
}

}  // namespace

void draw_central_area(App& app, float min_x, float min_y, float max_x, float max_y) {
    const ImVec2 pos(min_x, min_y);
    const ImVec2 size(max_x - min_x, max_y - min_y);
    if (app.settings.dual) {
        const float half = size.x * 0.5f;
        draw_pane(app, 0, pos, ImVec2(half, size.y));
        draw_pane(app, 1, ImVec2(pos.x + half, pos.y), ImVec2(size.x - half, size.y));
    } else {
        app.pane_rects[1 - app.active_side].reset();
        draw_pane(app, app.active_side, pos, size);
    }
}

}  // namespace varnwick
