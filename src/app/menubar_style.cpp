#include "app/menubar_style.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/panes/pane_colors.hpp"
#include "app/theme.hpp"

namespace varnwick {

MenuBarStyle::MenuBarStyle(float bar_height) {
    const ImVec4 hovered = to_vec4(tinted(rgb(0xF6F8FC), rgb(0x2C3038)));
    const ImVec4 pressed = to_vec4(surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f));
    // The toolkit makes the bar as high as the font plus twice the frame
    // padding, and a title's highlight reaches half the item spacing beyond
    // its text (the spacing across is doubled for menu titles).
    const float font = ImGui::GetFontSize();
    const float pad_y = std::max(0.0f, (bar_height - font) * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, std::max(0.0f, bar_height - font - 8.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, pad_y));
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

void menu_bar(const char* window_name, ImVec2 origin, ImVec2 size, const std::function<void()>& menus) {
    MenuBarStyle style(size.y);
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(size);
    // The window's own look is taken when it begins; the menus' popups keep
    // the theme's.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, ImVec4(0, 0, 0, 0));
    ImGui::Begin(window_name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    if (ImGui::BeginMenuBar()) {
        menus();
        ImGui::EndMenuBar();
    }
    ImGui::End();
}

void menubar_bottom_line(ImDrawList* dl, float content_left, float content_right, float strip_bottom,
                         float pixels_per_point) {
    const float px = 1.0f / (pixels_per_point > 0.0f ? pixels_per_point : 1.0f);
    const float y = strip_bottom - px * 0.5f;
    dl->AddLine(ImVec2(content_left - 10.0f, y), ImVec2(content_right + 10.0f, y), to_imu32(pane_colors::divider()),
                px);
}

}  // namespace varnwick
