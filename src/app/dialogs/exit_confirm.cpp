#include "app/dialogs/exit_confirm.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/dialogs/plain_dialog_frame.hpp"
#include "domain/language.hpp"

namespace varnwick {

std::string unfinished_operations_text(std::size_t unfinished) {
    return std::string(tr("Unfinished operations: ", "Незавершённых операций: ")) + std::to_string(unfinished);
}

QuitAnswer exit_confirm_frame(std::size_t unfinished, const DialogKeys& keys, float) {
    bool stay = keys.close_request;
    bool abort = false;
    begin_plain_dialog("quit", 440);
    plain_dialog_heading(std::string(tr("Operations are still running", "Операции ещё выполняются")),
                         unfinished_operations_text(unfinished));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(tr("If you exit now, the current operation will be aborted and pending ones cancelled.",
                              "Если выйти сейчас, текущая операция будет прервана, а ожидающие — отменены.")
                               .data());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));

    const char* abort_text = tr("Abort and exit", "Прервать и выйти").data();
    const char* stay_text = tr("Stay", "Остаться").data();
    const float abort_w = std::max(76.0f, ImGui::CalcTextSize(abort_text).x + 32);
    const float stay_w = std::max(76.0f, ImGui::CalcTextSize(stay_text).x + 32);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - abort_w - spacing - stay_w);
    if (ImGui::Button(stay_text, ImVec2(stay_w, 0))) stay = true;
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(240 / 255.f, 90 / 255.f, 90 / 255.f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    if (ImGui::Button(abort_text, ImVec2(abort_w, 0))) abort = true;
    ImGui::PopStyleColor(2);
    end_plain_dialog();
    if (abort) return QuitAnswer::Abort;
    return stay ? QuitAnswer::Stay : QuitAnswer::None;
}

}  // namespace varnwick
