#include "app/dialogs/message_dialog.hpp"

#include <imgui.h>

#include "app/dialogs/plain_dialog_frame.hpp"
#include "domain/language.hpp"

namespace varnwick {

DialogEnding message_dialog_frame(const MessageDialog& dialog, const DialogKeys& keys, float) {
    bool done = keys.close_request || keys.enter;
    begin_plain_dialog("message", 420);
    plain_dialog_heading(dialog.title, {});
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(dialog.text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));
    const char* ok = tr("OK", "ОК").data();
    const float w = std::max(76.0f, ImGui::CalcTextSize(ok).x + 32);
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - w);
    if (ImGui::Button(ok, ImVec2(w, 0))) done = true;
    end_plain_dialog();
    return done ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
