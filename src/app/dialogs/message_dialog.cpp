/*
 * Draws a heading, a text and an OK button for one frame and turns a key or a click into the
 * ending; the dialog passed in is only read.
 */
#include "app/dialogs/message_dialog.hpp"

#include <imgui.h>

#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"

namespace varnwick {

DialogEnding message_dialog_frame(const MessageDialog& dialog, const DialogKeys& keys, float) {
    // The keys are taken in first and the button can only set the flag, not clear it. In the frame
    // that answers with a key the dialog is therefore still drawn once before Close is returned.
    bool done = keys.close_request || keys.enter;
    DialogFrame frame{"message", 420, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Help, rgb(0xFF9646), dialog.title, "");
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::primary_text()));
        ImGui::PushTextWrapPos(0.0f);
        text_unformatted(dialog.text);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (action_button(tr("OK"), true).clicked) done = true;
            });
        });
    });
    return done ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
