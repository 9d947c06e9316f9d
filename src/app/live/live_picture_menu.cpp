/*
 * Draws the rows of an open menu straight onto the caller's picture settings and reports whether
 * one of them was used in this frame. Small row helpers each draw one control, write the new value
 * and return whether it changed, and the menu function gathers those answers. Nothing is kept
 * between frames: ticks and slider positions are read from the settings each time.
 */
#include "app/live/live_picture_menu.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/live/live_picture_paint.hpp"
#include "app/theme.hpp"
#include "app/widgets/menu.hpp"
#include "domain/live_screen_status.hpp"

namespace varnwick {

namespace {

// Any non-zero flag counts as set and shows a tick; a click stores exactly 0 or 1.
bool toggle_row(IconKind icon, std::string_view label, std::uint8_t& flag) {
    if (!menu_item(icon, label, "", true, flag != 0 ? MenuItemKind::Ticked : MenuItemKind::Normal).clicked) {
        return false;
    }
    flag = flag != 0 ? 0 : 1;
    return true;
}

bool slider_row(IconKind icon, std::string_view label, float label_width, std::int32_t& value, int low, int high) {
    // The sliders share the label "##value", so the icon's number tells their ids apart. Two rows
    // with the same icon would clash.
    ImGui::PushID(static_cast<int>(icon));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Rgba icon_colour = pair(Rgba{88, 97, 116, 255}, Rgba{178, 185, 198, 255});
    icon_paint(ImGui::GetWindowDrawList(), at, ImVec2(at.x + 16, at.y + 16), icon, icon_colour);
    ImGui::Dummy(ImVec2(16, 16));
    ImGui::SameLine();
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    // SameLine counts from the window's left edge, so the row's own offset is added to the icon's
    // 16, a gap of 6 and the label column. This lines the sliders up whatever their label's
    // length.
    ImGui::SameLine(at.x - ImGui::GetWindowPos().x + 16 + 6 + label_width);
    ImGui::SetNextItemWidth(160);
    int v = value;
    const bool changed = ImGui::SliderInt("##value", &v, low, high, "%d%%");
    // ImGui lets a value typed into the slider leave the range, so it is clamped before it is
    // stored.
    if (changed) value = std::clamp(v, low, high);
    ImGui::PopID();
    return changed;
}

}  // namespace

bool live_picture_menu(LivePicture& picture) {
    bool changed = false;
    menu_section_label(tr("Monitor frame"));
    if (menu_item(IconKind::Pc, tr("Cyberpunk"), "", true,
                  picture.monitor_frame == 1 ? MenuItemKind::Ticked : MenuItemKind::Normal)
            .clicked) {
        picture.monitor_frame = 1;
        changed = true;
    }
    if (menu_item(IconKind::ScreenOff, tr("No frame"), "", true,
                  picture.monitor_frame == 0 ? MenuItemKind::Ticked : MenuItemKind::Normal)
            .clicked) {
        picture.monitor_frame = 0;
        changed = true;
    }
    menu_separator();
    // The non-short-circuiting |= matters: each row must be drawn even when an earlier one has
    // already changed something.
    changed |= toggle_row(IconKind::Crop, tr("Hide C64 border"), picture.hide_border);
    changed |= toggle_row(IconKind::Steps, tr("Sharp bilinear"), picture.sharp_bilinear);
    changed |= toggle_row(IconKind::ScreenLines, tr("CRT shader"), picture.crt_shader);
    menu_separator();
    const std::string_view labels[] = {tr("Brightness"), tr("Contrast"), tr("Saturation")};
    float widest = 90;
    for (const std::string_view label : labels) {
        widest = std::max(widest, text_size(FontFamily::Proportional, 13.5f, label).x);
    }
    // The widest translated label sets the column, with 90 as the minimum: a width of 101.3 gives
    // 102 + 6 = 108.
    const float column = std::ceil(widest) + 6;
    // The rail in a fixed grey, the grab in the accent of the theme's preset.
    const Rgba accent = preset_accent(theme_preset(), theme_dark());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(pair(Rgba{100, 116, 139, 255}, Rgba{150, 164, 184, 255})));
    ImGui::PushStyleColor(ImGuiCol_SliderGrab, to_vec4(accent));
    ImGui::PushStyleColor(ImGuiCol_SliderGrabActive, to_vec4(accent));
    changed |= slider_row(IconKind::Sun, labels[0], column, picture.brightness, -100, 100);
    changed |= slider_row(IconKind::Contrast, labels[1], column, picture.contrast, 0, 200);
    changed |= slider_row(IconKind::Drop, labels[2], column, picture.saturation, 0, 200);
    ImGui::PopStyleColor(3);
    menu_separator();
    if (menu_item(IconKind::Refresh, tr("Reset picture"), "", true, MenuItemKind::Normal).clicked) {
        // Replaces all settings at once, the frame choice included, and leaves before the error
        // text, which returns with the next frame if it still applies.
        picture = live_picture_reset();
        return true;
    }
    if (const auto error = live_picture_effects_error(picture, live_picture_build_error())) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 196, 61, 255));
        // Passed through "%s" so that a percent sign in the text is not read as a format.
        ImGui::TextWrapped("%s", word(*error).c_str());
        ImGui::PopStyleColor();
    }
    return changed;
}

}  // namespace varnwick
