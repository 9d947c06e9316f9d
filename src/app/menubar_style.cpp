#include "app/menubar_style.hpp"

#include <imgui.h>

#include "app/panes/pane_colors.hpp"
#include "app/theme.hpp"

namespace varnwick {

MenuBarStyle::MenuBarStyle() {
    const ImVec4 hovered = to_vec4(tinted(rgb(0xF6F8FC), rgb(0x2C3038)));
    const ImVec4 pressed = to_vec4(surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius(6));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, pressed);
    // Menu titles are drawn as selectables: hovered, open and pressed.
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_Header, pressed);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, pressed);
}

MenuBarStyle::~MenuBarStyle() {
    ImGui::PopStyleColor(6);
    ImGui::PopStyleVar(4);
}

void menu_bar(const std::function<void()>& menus) {
    MenuBarStyle style;
    if (ImGui::BeginMenuBar()) {
        menus();
        ImGui::EndMenuBar();
    }
}

void menubar_bottom_line(ImDrawList* dl, float content_left, float content_right, float strip_bottom,
                         float pixels_per_point) {
    const float px = 1.0f / (pixels_per_point > 0.0f ? pixels_per_point : 1.0f);
    const float y = strip_bottom - px * 0.5f;
    dl->AddLine(ImVec2(content_left - 10.0f, y), ImVec2(content_right + 10.0f, y), to_imu32(pane_colors::divider()),
                px);
}

}  // namespace varnwick
