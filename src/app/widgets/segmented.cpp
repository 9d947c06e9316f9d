/*
 * Draws a row of mutually exclusive segments and some headings and a button for dialogs. The
 * segment functions are layered: segmented_choice draws and senses, segmented_choice_row wraps it
 * in a group, and group_frame measures that group to put an outline around it. Selection is not
 * stored here: the caller passes the selected index and applies the clicked one it gets back.
 */
#include "app/widgets/segmented.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/widgets/buttons.hpp"

namespace varnwick {
namespace {

ImU32 col(Rgba c) { return to_imu32(c); }

Rgba selected_fill() { return surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f); }

}  // namespace

void segmented_choice(std::span<const std::string_view> items, std::size_t selected,
                      std::optional<std::size_t>& clicked) {
    // SameLine takes its gap from the horizontal item spacing, so segments sit 2 points apart. The
    // vertical spacing is left as it was.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        const ImVec2 ts = text_size(FontFamily::Proportional, 13, items[i]);
        ImGui::PushID(static_cast<int>(i));
        // Ids differ by index alone, so two segment rows in the same window need different id
        // scopes around them.
        Response r = sense_rect(ImGui::GetID("segment"), ImVec2(ts.x + 20, 24), true, layout_enabled());
        ImGui::PopID();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const bool is_selected = i == selected;
        // Selection takes precedence over hover, so the selected segment looks the same under the
        // pointer.
        if (is_selected) {
            dl->AddRectFilled(r.min, r.max, col(selected_fill()), radius(4));
            dl->AddRect(r.min, r.max, col(with_alpha(accent(), 128)), radius(4), 0, 1.0f);
        } else if (r.hovered) {
            dl->AddRectFilled(r.min, r.max, col(colors::hover_fill()), radius(4));
        }
        draw_text(dl, ImVec2(std::floor(r.min.x + 10), std::floor((r.min.y + r.max.y - ts.y) * 0.5f)),
                  FontFamily::Proportional, 13, is_selected ? accent() : colors::primary_text(), items[i]);
        // Written on a click and otherwise left alone, so the caller must pass it in empty to
        // detect one. Clicking the segment already selected is reported too.
        if (r.clicked) clicked = i;
    }
    ImGui::PopStyleVar();
}

std::optional<std::size_t> segmented_choice_row(std::span<const std::string_view> items, std::size_t selected) {
    std::optional<std::size_t> clicked;
    // The group turns the segments into one item, so group_frame can read the bounds of the whole
    // row from the last item.
    ImGui::BeginGroup();
    segmented_choice(items, selected, clicked);
    ImGui::EndGroup();
    return clicked;
}

std::optional<std::size_t> group_frame(std::span<const std::string_view> items, std::size_t selected) {
    constexpr float margin = 2;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
    const std::optional<std::size_t> clicked = segmented_choice_row(items, selected);
    const ImVec2 end = ImGui::GetItemRectMax();
    const ImVec2 max(end.x + margin, end.y + margin);
    ImGui::GetWindowDrawList()->AddRect(start, max, col(colors::outline()), radius(5), 0, 1.0f);
    // Goes back to the start and reserves the full outline, so following items clear the margin as
    // well. A row of 100 by 24 with margin 2 reserves 104 by 28.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(max.x - start.x, max.y - start.y));
    return clicked;
}

std::string columns_count_badge(int visible) { return fmt::format("{} / {}", visible, 8); }

void columns_count_heading(int visible) {
    ImGui::BeginGroup();
    label(tr("Columns"), FontFamily::Semibold, 13.5f, colors::primary_text());
    ImGui::SameLine();
    const std::string badge = columns_count_badge(visible);
    const ImVec2 ts = text_size(FontFamily::Proportional, 10.5f, badge);
    // Read before the Dummy below, which replaces the heading as the last item. The badge is
    // centred on these bounds: a heading from 100 to 116 and a badge 15 high give (216 - 15) * 0.5
    // = 100.5, floored to 100.
    const ImVec2 heading_min = ImGui::GetItemRectMin(), heading_max = ImGui::GetItemRectMax();
    const ImVec2 size(ts.x + 14, ts.y + 4);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    pos.y = std::floor((heading_min.y + heading_max.y - size.y) * 0.5f);
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), col(selected_fill()), radius(5));
    draw_text(dl, ImVec2(pos.x + 7, pos.y + 2), FontFamily::Proportional, 10.5f, accent(), badge);
    ImGui::EndGroup();
}

void columns_preview_heading() {
    label(tr("Make it yours"), FontFamily::Semibold, 11.5f, accent());
    space_y(5);
    FontScope font(FontFamily::Proportional, 11);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(pair(rgb(0x586174), rgb(0xB2B9C6))));
    // A wrap position of zero wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    const std::string_view hint = tr("Check a column to show it. The top-to-bottom order becomes left to right.");
    // The end pointer is passed because a string_view need not be null-terminated.
    ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void viewer_close_button(bool& close) {
    ButtonLook look;
    look.text = tr("Close");
    look.fill = accent();
    look.text_color = rgb(0xFFFFFF);
    look.radius = 5 * theme_rounding();
    look.min_width = 76;
    if (app_button(look).clicked) close = true;
}

}  // namespace varnwick
