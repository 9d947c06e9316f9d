/*
 * Lays out one row per column kind and turns checkbox clicks and row drags into edits of the given
 * state. columns_editor() walks the order, handles the checkbox and then the row, paints both and
 * keeps the row's rectangle. column_drag_step() runs after the loop because it needs all the
 * rectangles to find the drop place. A drag lives across frames in dragged_row, which holds a
 * position in the order, not a kind, and is cleared once the button is up.
 */
#include "app/columns/columns_editor.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <string>

#include "app/columns/columns_colors.hpp"
#include "app/columns/columns_controls.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/toolkit_text.hpp"

namespace varnwick {
namespace {

namespace cc = columns_colors;

constexpr float kEditorRowHeight = 48.0f;
constexpr float kEditorRowGap = 6.0f;
constexpr float kEditorBox = 20.0f;
constexpr float kEditorBoxInset = 14.0f;
constexpr std::size_t kEditorRows = column_count;

// Kinds that column_is_date() accepts never get here, as column_row_paint() draws the calendar for
// them. The default serves Name and whatever else remains.
IconKind column_glyph_of(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Size:
            return IconKind::Drive;
        case ColumnKind::Type:
            return IconKind::Desktop;
        case ColumnKind::Attributes:
            return IconKind::Gear;
        default:
            return IconKind::Document;
    }
}

// A calendar sheet: outline, a line under its top, two rings above it.
void column_calendar_glyph(ImDrawList* dl, const ImRect& r, Rgba colour) {
    stroke_rect(dl, r, colour, radius(2.0f), 1.2f);
    line(dl, ImVec2(r.Min.x, r.Min.y + 4.0f), ImVec2(r.Max.x, r.Min.y + 4.0f), colour, 1.2f);
    for (const float x : {r.Min.x + 3.5f, r.Max.x - 3.5f})
        line(dl, ImVec2(x, r.Min.y - 2.0f), ImVec2(x, r.Min.y + 1.5f), colour, 1.2f);
}

// Linear-light checkbox_fill_luminance of an sRGB colour.
float checkbox_fill_luminance(Rgba c) {
    auto lin = [](std::uint8_t v) {
        const float s = static_cast<float>(v) / 255.0f;
        // The sRGB decoding curve: linear near black, a power of 2.4 above 0.04045. The weighted
        // sum below is 0 for black and 1 for white.
        return s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

void column_checkbox_paint(ImDrawList* dl, const ImRect& box, ColumnKind kind, bool shown, bool hovered) {
    const float r = radius(5.0f);
    if (!shown) {
        fill_rect(dl, box, cc::neutral_surface(), r);
        stroke_rect(dl, box, hovered ? accent() : cc::checkbox_outline(), r, 1.0f);
        return;
    }
    // The name's box cannot be switched off, so its fill is blended with the surface to set it
    // apart from the others.
    const Rgba fill = kind == ColumnKind::Name ? mix(accent(), cc::neutral_surface(), 0.55f) : accent();
    fill_rect(dl, box, fill, r);
    // White is used while its contrast with the fill reaches 4.5, so up to a luminance of about
    // 0.183. A fill of 0.15 gives 1.05 / 0.20 = 5.25 and a white mark; 0.30 gives 1.05 / 0.35 = 3
    // and a black one.
    const Rgba mark = 1.05f / (checkbox_fill_luminance(fill) + 0.05f) >= 4.5f ? rgb(0xFFFFFF) : rgb(0x000000);
    const ImVec2 c = box.GetCenter();
    const ImVec2 points[] = {ImVec2(c.x - 4.5f, c.y), ImVec2(c.x - 1.0f, c.y + 3.5f), ImVec2(c.x + 5.0f, c.y - 3.5f)};
    dl->AddPolyline(points, 3, to_imu32(mark), ImDrawFlags_None, 1.8f);
}

void column_row_paint(ImDrawList* dl, const ImRect& row, ColumnKind kind, bool shown, bool hovered, bool dragged) {
    const float cy = row.GetCenter().y;
    const Rgba fill = dragged ? cc::drag_surface() : hovered ? cc::hover_surface() : cc::neutral_surface();
    fill_rect(dl, row, fill, radius(8.0f));
    stroke_rect(dl, row, dragged ? accent() : cc::border(), radius(8.0f), 1.0f);

    const Rgba grip = dragged ? accent() : cc::muted();
    for (const float dx : {-3.0f, 3.0f})
        for (const float dy : {-6.0f, 0.0f, 6.0f}) dl->AddCircleFilled(ImVec2(row.Min.x + 16.0f + dx, cy + dy), 1.25f, to_imu32(grip));

    const int k = static_cast<int>(kind);
    const ImRect tile(row.Min.x + 48.0f - 14.0f, cy - 14.0f, row.Min.x + 48.0f + 14.0f, cy + 14.0f);
    fill_rect(dl, tile, shown ? mix(cc::tile(k), cc::neutral_surface(), 0.9f) : cc::hidden_tile(), radius(7.0f));
    const ImRect glyph(tile.Min.x + 7.0f, tile.Min.y + 7.0f, tile.Max.x - 7.0f, tile.Max.y - 7.0f);
    const Rgba glyph_colour = shown ? cc::tile(k) : cc::muted();
    if (column_is_date(kind))
        column_calendar_glyph(dl, glyph, glyph_colour);
    else
        icon_paint(dl, glyph.Min, glyph.Max, column_glyph_of(kind), glyph_colour);

    text_left(dl, FontFamily::Semibold, 12.0f, row.Min.x + 72.0f, cy - 7.0f, shown ? cc::strong_text() : cc::weaker_text(),
              tr(column_title(kind)));
    text_left(dl, FontFamily::Proportional, 10.0f, row.Min.x + 72.0f, cy + 10.0f, cc::muted(),
              word(column_sample_line(kind)));
}

std::string_view attributes_legend() {
    return tr(
        "R — read-only · H — hidden · S — system · A — archive · D — directory · L — link · C — compressed · E — "
        "encrypted");
}

// What happens to a drag once all rows are laid out: the insertion line and
// the ghost card while the button is held, the move when it is let go.
void column_drag_step(ColumnsEditState& s, const std::array<ImRect, kEditorRows>& rows) {
    if (!s.dragged_row) return;
    const std::size_t from = *s.dragged_row;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect list(rows.front().Min, rows.back().Max);
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool known = ImGui::IsMousePosValid();
    ImRect near = list;
    near.Expand(8.0f);
    const ImRect seen = window->InnerClipRect;
    // Both tests matter: the rows can reach beyond the scroll area, and a point over a row
    // scrolled out of sight must not count. The 8 pixels around the list still catch a drop just
    // past its ends.
    const bool over = known && near.Contains(mouse) && seen.Contains(mouse);
    std::array<float, kEditorRows> centres{};
    for (std::size_t i = 0; i < kEditorRows; ++i) centres[i] = rows[i].GetCenter().y;
    // As a target, kEditorRows is read below as the place after the last row, but it also stands
    // for no target here, so `over` has to be checked before `to` is used.
    const std::size_t to = over ? column_drop_position(centres, mouse.y) : kEditorRows;

    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        // The move happens only in the frame of the release and only over the list. Let go
        // elsewhere, or with the release missed, the drag ends with the order unchanged.
        if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && over) move_column(s.layout, from, to);
        s.dragged_row.reset();
        return;
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (over) {
        // The line runs in the 6 pixel gap above row `to`, or 2 pixels under the last row.
        const float y = to < kEditorRows ? rows[to].Min.y - 2.0f : list.Max.y + 2.0f;
        // The line above the first row lies in the list's top margin, outside
        // the rows' clip.
        window->DrawList->PushClipRect(near.Min, near.Max, false);
        line(window->DrawList, ImVec2(list.Min.x, y), ImVec2(list.Max.x, y), accent(), 2.5f);
        window->DrawList->PopClipRect();
    }
    if (!known) return;
    // The foreground list lies over the windows and is not cut off by the scroll area, so the card
    // can follow the mouse out of it.
    ImDrawList* top = ImGui::GetForegroundDrawList();
    const ImRect ghost(mouse.x + 14.0f, mouse.y + 10.0f, mouse.x + 14.0f + 210.0f, mouse.y + 10.0f + 40.0f);
    fill_rect(top, ghost, columns_colors::neutral_surface(), radius(9.0f));
    stroke_rect(top, ghost, accent(), radius(9.0f), 1.0f);
    if (from < kEditorRows) {
        text_centered(top, FontFamily::Proportional, 13.0f, ghost.GetCenter().x, ghost.GetCenter().y,
                      columns_colors::strong_text(), tr(column_title(static_cast<ColumnKind>(s.layout.order[from]))));
    }
    // With the list seen from y 100 to 400, a mouse above 124 scrolls up and one below 376 scrolls
    // down, 8 pixels a frame; this holds outside the list too.
    if (mouse.y < seen.Min.y + 24.0f)
        ImGui::SetScrollY(window, window->Scroll.y - 8.0f);
    else if (mouse.y > seen.Max.y - 24.0f)
        ImGui::SetScrollY(window, window->Scroll.y + 8.0f);
}

}  // namespace

void columns_editor(ColumnsEditState& s) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kEditorRowGap));
    const float width = ImGui::GetContentRegionAvail().x;
    std::array<ImRect, kEditorRows> rows;
    for (std::size_t i = 0; i < kEditorRows; ++i) {
        // An entry out of range is taken as 0, the name, which keeps visible[k] below within
        // bounds.
        const std::size_t k = s.layout.order[i] < kEditorRows ? s.layout.order[i] : 0;
        const auto kind = static_cast<ColumnKind>(k);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImRect row(p, ImVec2(p.x + width, p.y + kEditorRowHeight));
        rows[i] = row;
        const float cy = row.GetCenter().y;
        // The ids come from the kind and not the position, so a row keeps its identity when the
        // order changes.
        ImGui::PushID(static_cast<int>(k));
        const ImGuiID box_id = ImGui::GetID("column-visible");
        const ImGuiID row_id = ImGui::GetID("column-row");
        ImGui::PopID();

        // The checkbox goes first, so that it and not the row takes the
        // pointer over it.
        const ImRect box(row.Max.x - kEditorBoxInset - kEditorBox, cy - kEditorBox / 2, row.Max.x - kEditorBoxInset, cy + kEditorBox / 2);
        ImRect hit = box;
        hit.Expand(4.0f);
        bool box_hovered = false;
        if (kind != ColumnKind::Name) {
            bool held = false;
            if (ImGui::ItemAdd(hit, box_id) && ImGui::ButtonBehavior(hit, box_id, &box_hovered, &held)) {
                toggle_column_visible(s.layout, kind);
                ImGui::MarkItemEdited(box_id);
            }
            if (box_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        } else {
            // No button is added for the name, so a press here goes to the row; hover is tested by
            // hand for the tooltip and the painting.
            box_hovered = ImGui::IsMouseHoveringRect(hit.Min, hit.Max) &&
                          ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        }
        if (box_hovered) tooltip_text(kind == ColumnKind::Name ? tr("Name is always enabled") : tr(column_title(kind)));

        // Claims the row's room even when ItemAdd finds it clipped, so the list keeps its full
        // scroll height.
        ImGui::ItemSize(row.GetSize());
        bool row_hovered = false, row_held = false;
        if (ImGui::ItemAdd(row, row_id)) ImGui::ButtonBehavior(row, row_id, &row_hovered, &row_held);
        // Starts only after the mouse has moved past ImGui's drag threshold, so a plain click on a
        // row moves nothing.
        if (row_held && !s.dragged_row && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) s.dragged_row = i;
        if (row_hovered && !s.dragged_row) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (row_hovered && !box_hovered && kind == ColumnKind::Attributes && !s.dragged_row)
            tooltip_text(attributes_legend());

        // Read after the checkbox was handled, so a toggle shows in the same frame.
        const bool shown = s.layout.visible[k];
        column_row_paint(dl, row, kind, shown, row_hovered || box_hovered, s.dragged_row == i);
        column_checkbox_paint(dl, box, kind, shown, box_hovered);
        note_columns_control("row/" + std::to_string(k), row.Min, row.Max);
        note_columns_control("visible/" + std::to_string(k), box.Min, box.Max);
    }
    ImGui::PopStyleVar();
    column_drag_step(s, rows);
}

}  // namespace varnwick
