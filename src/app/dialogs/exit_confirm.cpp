#include "app/dialogs/exit_confirm.hpp"

#include <imgui.h>

#include <string>

#include "app/dialog_frame.hpp"
#include "app/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "domain/language.hpp"

namespace varnwick {

std::string unfinished_operations_text(std::size_t unfinished) {
    return std::string(tr("Unfinished operations: ", "Незавершённых операций: ")) + std::to_string(unfinished);
}

QuitAnswer exit_confirm_frame(std::size_t unfinished, const DialogKeys& keys, float) {
    bool stay = keys.close_request;
    bool abort = false;
    DialogFrame frame{"quit", 440, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Help, rgb(0xFF9646), tr("Operations are still running", "Операции ещё выполняются"),
                      unfinished_operations_text(unfinished));
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(
            tr("If you exit now, the current operation will be aborted and pending ones cancelled.",
               "Если выйти сейчас, текущая операция будет прервана, а ожидающие — отменены.")
                .data());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                ButtonLook look;
                look.text = tr("Abort and exit", "Прервать и выйти");
                look.fill = rgb(0xF05A5A);
                look.text_color = rgb(0xFFFFFF);
                look.radius = radius(5);
                look.min_width = 76;
                if (app_button(look).clicked) abort = true;
            });
            row.add([&] {
                ButtonLook look;
                look.text = tr("Stay", "Остаться");
                look.fill = tinted(rgb(0xF5F7FB), rgb(0x1C1E24));
                look.text_color = pair(rgb(0x212737), rgb(0xE2E6EE));
                look.radius = radius(5);
                look.min_width = 76;
                if (app_button(look).clicked) stay = true;
            });
        });
    });
    if (abort) return QuitAnswer::Abort;
    return stay ? QuitAnswer::Stay : QuitAnswer::None;
}

}  // namespace varnwick
