#include "app/menus/menu_frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/fonts.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/menus/menu_keyboard.hpp"
#include "app/theme.hpp"
#include "app/widgets/menu.hpp"
#include "core/shortcut_table.hpp"

namespace varnwick {
namespace {

constexpr float kRowHeight = 28.0f;

// The id of the menu being drawn: its popup's. Menus of one depth share the
// toolkit's window, so what a menu remembers is keyed by its own id.
ImGuiID menu_area_id() {
    const ImGuiContext& g = *GImGui;
    return g.BeginPopupStack.Size > 0 ? g.BeginPopupStack.back().PopupId : ImGui::GetCurrentWindow()->ID;
}

}  // namespace

float menu_frame_limit(float area_height) { return std::max(area_height - 24.0f, 120.0f); }

MenuFrameScope menu_frame_begin() {
    MenuFrameScope scope;
    // A menu that opens starts the keyboard at its first row, not where the
    // toolkit's window (shared by the menus of one depth) last had it.
    if (ImGui::IsWindowAppearing()) ImGui::NavInitWindow(ImGui::GetCurrentWindow(), true);
    const ImGuiID area = menu_area_id();
    scope.key = ImHashStr("menu-content-h", 0, area);
    const float limit = menu_frame_limit(ImGui::GetIO().DisplaySize.y);
    const float remembered = ImGui::GetStateStorage()->GetFloat(scope.key, -1.0f);
    if (remembered < 0.0f || remembered <= limit) {
        scope.top = ImGui::GetCursorScreenPos().y;
        return scope;
    }
    scope.scrolled = true;
    // Flattened, so that the keyboard moves through the rows as if the
    // scroll area were not there.
    ImGui::BeginChild(ImHashStr("menu-scroll", 0, area), ImVec2(0.0f, limit), false, ImGuiWindowFlags_NavFlattened);
    return scope;
}

void menu_frame_end(const MenuFrameScope& scope) {
    if (!scope.scrolled) {
        const float bottom = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y;
        ImGui::GetStateStorage()->SetFloat(scope.key, bottom - scope.top);
        return;
    }
    const ImGuiWindow* area = ImGui::GetCurrentWindow();
    const float content = area->DC.CursorMaxPos.y - area->DC.CursorStartPos.y;
    ImGui::EndChild();
    ImGui::GetStateStorage()->SetFloat(scope.key, content);
}

void menu_command_item(std::vector<Command>& commands, IconKind icon, std::string_view label, std::string_view fallback,
                       bool enabled, bool danger, Command command) {
    const std::string hint = shortcut_hint(command, fallback);
    if (menu_item(icon, label, hint, enabled, danger ? MenuItemKind::Danger : MenuItemKind::Normal).clicked) {
        commands.push_back(std::move(command));
        ImGui::CloseCurrentPopup();
    }
}

void menu_choice_item(Command& slot, IconKind icon, std::string_view label, Command command) {
    if (menu_item(icon, label, "", true, MenuItemKind::Normal).clicked) {
        slot = std::move(command);
        ImGui::CloseCurrentPopup();
    }
}

// The toolkit's submenu button keeps its own opening rules (hover, click,
// the arrow keys); it is laid out here to the height of the other rows: its
// selectable is as high as the font, and half the extra item spacing above
// and below widens its highlight to the whole row.
bool begin_submenu_row(std::string_view id, IconKind icon, std::string_view label) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImVec2 top = parent->DC.CursorPos;
    const float extra = std::max(0.0f, kRowHeight - ImGui::GetFontSize());
    parent->DC.CursorPos.y += std::floor(extra * 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, extra));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
    const std::string hidden = "##" + std::string(id);
    // The toolkit's button inside the submenu is an unnamed selectable
    // under the menu's name.
    ImGui::PushID(hidden.c_str());
    const ImGuiID button = ImGui::GetID("");
    ImGui::PopID();
    if (GImGui->NavId == button) note_keyboard_on_submenu_row();
    const bool open = ImGui::BeginMenu(hidden.c_str());
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    parent->DC.CursorPos.y = top.y + kRowHeight;
    parent->DC.CursorMaxPos.y = std::max(parent->DC.CursorMaxPos.y, top.y + kRowHeight);
    const ImVec2 label_size = text_size(FontFamily::Proportional, 13.5f, label);
    parent->DC.CursorMaxPos.x = std::max(parent->DC.CursorMaxPos.x, top.x + 38.0f + label_size.x + 40.0f);

    const float cy = top.y + kRowHeight * 0.5f;
    const Rgba text = colors::primary_text();
    if (icon != IconKind::None)
        icon_paint(parent->DrawList, ImVec2(top.x + 12.0f, cy - 8.0f), ImVec2(top.x + 28.0f, cy + 8.0f), icon, text);
    draw_text(parent->DrawList, ImVec2(top.x + 38.0f, std::floor(cy - label_size.y * 0.5f)), FontFamily::Proportional,
              13.5f, text, label);
    return open;
}

void end_submenu_row() { ImGui::EndMenu(); }

}  // namespace varnwick
