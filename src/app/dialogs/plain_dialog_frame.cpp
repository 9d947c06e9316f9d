/*
 * Draws an untitled ImGui window centred in the main viewport, with a close button and an optional
 * coloured heading. The begin function pushes two style variables and opens the window; the end
 * function closes it and pops them, so the two must run as a pair within one frame.
 */
#include "app/dialogs/plain_dialog_frame.hpp"

#include <imgui.h>

#include "app/dialogs/dialog_slot.hpp"
#include "domain/language.hpp"

namespace varnwick {

void begin_plain_dialog(const char* id, float width) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // A height of 0 leaves that axis to fit the content.
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22, 22));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 16);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::SetWindowFocus();
    const float close_w = ImGui::CalcTextSize(tr("Close (Esc)", "Закрыть (Esc)").data()).x + 16;
    const float x = ImGui::GetWindowContentRegionMax().x - close_w;
    // The button is drawn at the right edge first, then the cursor returns here, so the caller's
    // content starts level with it.
    const ImVec2 back = ImGui::GetCursorPos();
    ImGui::SetCursorPosX(x);
    ImGui::PushID("dialog-close");
    if (ImGui::SmallButton(tr("Close (Esc)", "Закрыть (Esc)").data())) record_dialog_close_click();
    ImGui::PopID();
    ImGui::SetCursorPos(back);
}

void end_plain_dialog() {
    ImGui::End();
    // This count must match the pushes in begin_plain_dialog.
    ImGui::PopStyleVar(2);
}

void plain_dialog_heading(const std::string& title, const std::string& subtitle) {
    ImGui::TextColored(ImVec4(1.0f, 150 / 255.f, 70 / 255.f, 1.0f), "!");
    ImGui::SameLine();
    ImGui::TextUnformatted(title.c_str());
    if (!subtitle.empty()) ImGui::TextDisabled("%s", subtitle.c_str());
    ImGui::Spacing();
}

}  // namespace varnwick
