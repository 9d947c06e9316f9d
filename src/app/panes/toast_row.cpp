/*
 * Lays out a notification's message and, if it has one, its action button to the right, and
 * reports a click through `answer`.
 */
#include "app/panes/toast_row.hpp"

#include "app/language.hpp"
#include "app/widgets/buttons.hpp"

#include <algorithm>

namespace varnwick {
namespace {

constexpr float kWindowMargin = 24.0f;
constexpr float kCardPadding = 16.0f;
constexpr float kActionRoom = 10.0f + 120.0f;  // the gap and a wide action button
constexpr float kLeastWidth = 160.0f;

}  // namespace

void toast_action_row(const Toast& toast, std::optional<Command>& answer) {
    const Rgba white = rgb(0xFFFFFF);
    const Rgba text_colour = toast.is_error || !theme_dark() ? white : rgb(0xECEFF5);
    // A long message wraps rather than running past the window's edges.
    const float room =
        ImGui::GetIO().DisplaySize.x - 2 * kWindowMargin - 2 * kCardPadding - (toast.action ? kActionRoom : 0.0f);
    // A very narrow window can make `room` negative, hence the lower limit.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(kLeastWidth, room));
    label(toast.message, FontFamily::Proportional, 14.0f, text_colour);
    ImGui::PopTextWrapPos();
    if (!toast.action) return;
    ImGui::SameLine(0.0f, 10.0f);
    ButtonLook look;
    look.text = toast.action->label;
    look.size = 13.5f;
    look.fill = with_alpha(white, toast.is_error ? 40 : 26);
    look.text_color = text_colour;
    look.outline_width = 1.0f;
    look.outline = with_alpha(white, 60);
    look.radius = 5.0f * theme_rounding();
    look.min_width = 76.0f;
    look.pad_x = 16.0f;
    look.pad_y = 4.0f;
    const Response r = app_button(look);
    if (toast.action->command.id() == CommandId::Undo) hover_text(r, tr("Undo (Ctrl+Z)"));
    // Without a click `answer` keeps its earlier value, so the caller can pass the same one for
    // several rows.
    if (r.clicked) answer = toast.action->command;
}

}  // namespace varnwick
