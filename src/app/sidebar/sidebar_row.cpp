/*
 * Lays out one sidebar row per call and fills a drive's hover card, in the toolkit's immediate
 * style: a call submits items, reads the interaction back and paints with the theme's colours of
 * that moment. A row's invisible button comes first, because its hover state picks the background,
 * and the icon and label are painted over that. The card stacks title, sizes, bar, captions and
 * total through small helpers that align their texts to a shared right edge. Acting on a click or
 * drag is left to the caller, who gets the row's rectangle and flags.
 */
#include "app/sidebar/sidebar_row.hpp"

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "app/icons/file_glyphs.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "domain/texts.hpp"

namespace varnwick {
namespace {

Rgba strong_text() { return pair(rgb(0x212737), rgb(0xE2E6EE)); }
Rgba muted_text_colour() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba faint_text() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba icon_grey() { return pair(rgb(0x64748B), rgb(0x96A4B8)); }
constexpr Rgba kAlert = rgb(0xF05A5A);

// The theme's factor runs down from 1, so a base of 10 gives 10 at full rounding, 5 at half and
// square corners at 0.
float clamped_radius(float r) { return std::clamp(std::round(r), 0.0f, 255.0f); }

// A text that shows `hover` while the pointer rests on it.
void hover_label(std::string_view text, FontFamily family, float size, Rgba colour, std::string_view hover) {
    Response r = label(text, family, size, colour);
    hover_text(r, hover);
}

// The free size at the right end of the current row.
void drive_popup_free_size(std::uint64_t free_bytes, float right) {
    const std::string text = format_size(free_bytes);
    // The offset counts from the window's left edge, as GetCursorPosX does in drive_info_popup, so
    // subtracting the text's width makes the text end exactly at `right`.
    ImGui::SameLine(right - text_size(FontFamily::Semibold, 12.0f, text).x);
    hover_label(text, FontFamily::Semibold, 12.0f, accent(), tr("Free"));
}

void drive_popup_sizes_row(std::uint64_t used, std::uint64_t free_bytes, float right) {
    hover_label(format_size(used), FontFamily::Semibold, 12.0f, kAlert, tr("Used"));
    drive_popup_free_size(free_bytes, right);
}

void drive_popup_free_caption(float right) {
    const std::string_view text = tr("free");
    ImGui::SameLine(right - text_size(FontFamily::Proportional, 11.0f, text).x);
    label(text, FontFamily::Proportional, 11.0f, faint_text());
}

void drive_popup_captions_row(float right) {
    label(tr("used"), FontFamily::Proportional, 11.0f, faint_text());
    drive_popup_free_caption(right);
}

// Unlike in the helpers above, `right` is a width counted from `left` here, not a position: the
// caller passes the card's 150, and the sum gives the right edge.
void drive_popup_total(std::uint64_t total, float left, float right) {
    const std::string text = trf("Total {}", format_size(total));
    ImGui::SetCursorPosX(left + right - text_size(FontFamily::Proportional, 12.0f, text).x);
    label(text, FontFamily::Proportional, 12.0f, muted_text_colour());
}

}  // namespace

void row_icon_paint(ImDrawList* dl, ImVec2 min, ImVec2 max, const RowIcon& icon, Rgba fallback) {
    if (const auto* tex = std::get_if<ImTextureID>(&icon)) {
        dl->AddImage(*tex, min, max, ImVec2(0, 0), ImVec2(1, 1));
        return;
    }
    const auto& glyph = std::get<RowGlyph>(icon);
    icon_paint(dl, min, max, glyph.kind, glyph.colour.value_or(fallback));
}

SidebarRowResponse sidebar_row(ImGuiID id, const RowIcon& icon, bool selected, const std::optional<std::string>& text,
                               float width) {
    const ImVec2 size = text ? ImVec2(width, kSidebarRowHeight) : ImVec2(kSidebarIconRow, kSidebarIconRow);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The button is named "row" in every call, so the pushed id alone keeps rows apart; two rows
    // with one id in the same window would share their press state.
    ImGui::PushID(static_cast<int>(id));
    ImGui::InvisibleButton("row", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    SidebarRowResponse out;
    out.rect = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    out.hovered = ImGui::IsItemHovered();
    // The button takes both mouse buttons, so a right press also activates and deactivates the
    // row; the test for a left release keeps that from counting as a click. The threshold test
    // keeps the end of a drag from opening the row it was dropped on.
    out.clicked = ImGui::IsItemDeactivated() && out.hovered &&
                  !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left) &&
                  ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    out.right_clicked = out.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    // True on each frame while the drag lasts past the threshold, not just on the first, so the
    // caller has to tell the start from the rest.
    out.drag_started = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    ImGui::PopID();

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = clamped_radius(10.0f * theme_rounding());
    if (selected)
        dl->AddRectFilled(out.rect.Min, out.rect.Max,
                          to_imu32(preset_surface_color(pair(rgb(0xEAF2FF), rgb(0x1E3254)), 0.09f, 0.22f)), r);
    else if (out.hovered)
        dl->AddRectFilled(out.rect.Min, out.rect.Max,
                          to_imu32(preset_tint(pair(rgb(0xF6F8FC), rgb(0x2C3038)), theme_preset(), theme_dark())), r);

    ImVec2 imin, imax;
    // Both branches give a 22 × 22 icon: 11 to each side of a centre 20 in from the left, or the
    // 44 square less 11 on every side.
    if (text) {
        const float cx = pos.x + 20.0f, cy = pos.y + size.y * 0.5f;
        imin = ImVec2(cx - 11.0f, cy - 11.0f);
        imax = ImVec2(cx + 11.0f, cy + 11.0f);
    } else {
        imin = ImVec2(pos.x + 11.0f, pos.y + 11.0f);
        imax = ImVec2(pos.x + size.x - 11.0f, pos.y + size.y - 11.0f);
    }
    row_icon_paint(dl, imin, imax, icon, selected ? accent() : icon_grey());

    if (text) {
        const FontFamily family = selected ? FontFamily::Semibold : FontFamily::Proportional;
        const ImVec2 ts = text_size(family, 14.0f, *text);
        const ImVec4 clip(pos.x + 2, pos.y + 2, pos.x + size.x - 2, pos.y + size.y - 2);
        // A label too long for the row is cut 2 inside its edge instead of running over what lies
        // beside it.
        dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
        draw_text(dl, ImVec2(pos.x + 40.0f, pos.y + (size.y - ts.y) * 0.5f), family, 14.0f,
                  selected ? accent() : strong_text(), *text);
        dl->PopClipRect();
    }
    return out;
}

std::uint64_t drive_used_bytes(std::uint64_t total, std::uint64_t free) { return free > total ? 0 : total - free; }

void drive_info_popup(std::string_view title, const std::optional<DriveInfo>& info) {
    constexpr float kWidth = 150.0f;
    // Popped on the last line, so no branch in between may return early.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
    const float left = ImGui::GetCursorPosX();
    // Holds the card at least 150 wide even when the title is short, which the right-aligned texts
    // rely on.
    ImGui::Dummy(ImVec2(kWidth, 0));
    label(title, FontFamily::Semibold, 13.0f, strong_text());
    if (!info) {
        label(tr("Reading…"), FontFamily::Proportional, 12.0f, faint_text());
    } else if (!info->space_known) {
        label(tr("Device not ready"), FontFamily::Proportional, 12.0f, faint_text());
    } else {
        const std::uint64_t used = drive_used_bytes(info->total, info->free);
        // An empty total would divide by zero; it counts as nothing used, and the bar stays in one
        // colour.
        const double fraction = info->total == 0 ? 0.0 : static_cast<double>(used) / static_cast<double>(info->total);
        const float right = left + kWidth;
        drive_popup_sizes_row(used, info->free, right);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(kWidth, 8.0f));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float r = clamped_radius(4.0f * theme_rounding());
        // The whole bar is painted as free space first and the used part goes over it.
        dl->AddRectFilled(p, ImVec2(p.x + kWidth, p.y + 8.0f), to_imu32(accent()), r);
        if (fraction > 0) {
            // Three quarters used gives 112.5 of the 150. One percent would give 1.5, which is
            // raised to the corner radius, 4 at full rounding, so that a nearly empty drive still
            // shows a mark.
            const float w = std::min(kWidth, std::max(kWidth * static_cast<float>(fraction), r));
            // The used part ends in a straight edge against the free part until it practically
            // fills the bar; from then on its right corners must be round too, or they would stick
            // out of the bar's shape.
            const ImDrawFlags corners = fraction >= 0.999 ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersLeft;
            dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 8.0f), to_imu32(kAlert), r, corners);
        }
        drive_popup_captions_row(right);
        drive_popup_total(info->total, left, kWidth);
    }
    ImGui::PopStyleVar();
}

}  // namespace varnwick
