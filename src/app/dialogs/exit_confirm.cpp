/*
 * Draws the quit question for one frame and returns the answer that frame produced. The button
 * callbacks run while the frame is drawn and set two local flags, which become one answer only
 * afterwards.
 */
#include "app/dialogs/exit_confirm.hpp"

#include <imgui.h>

#include <string>

#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"

namespace varnwick {

std::string unfinished_operations_text(std::size_t unfinished) {
    return std::string(tr("Unfinished operations: ")) + std::to_string(unfinished);
}

QuitAnswer exit_confirm_frame(std::size_t unfinished, const DialogKeys& keys, float) {
    // A close request counts as Stay before drawing starts, yet the dialog is still drawn in that
    // frame, so a click on the abort button can still be noticed. Enter is not read here.
    bool stay = keys.close_request;
    bool abort = false;
    DialogFrame frame{"quit", 440, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Help, rgb(0xFF9646), tr("Operations are still running"),
                      unfinished_operations_text(unfinished));
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(
            tr("If you exit now, the current operation will be aborted and pending ones cancelled.").data());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Abort and exit"), rgb(0xF05A5A), rgb(0xFFFFFF)).clicked) abort = true;
            });
            row.add([&] {
                if (dialog_row_button(tr("Stay")).clicked) stay = true;
            });
        });
    });
    // With Escape and an abort click in one frame both flags are set, and this order returns
    // Abort.
    if (abort) return QuitAnswer::Abort;
    return stay ? QuitAnswer::Stay : QuitAnswer::None;
}

}  // namespace varnwick
