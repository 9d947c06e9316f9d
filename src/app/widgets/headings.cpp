/*
 * Draws the heading row of a dialog: a tile of 44 by 44 with its icon, the titles centred beside
 * it and a gap below. The titles are measured first to find their height, then drawn as one group
 * whose rectangle tells how wide the whole row became.
 */
#include "app/widgets/headings.hpp"

#include <imgui_internal.h>

#include "app/icons/icon_painter.hpp"

namespace varnwick {

void dialog_header_titles(std::string_view title, std::optional<std::string_view> subtitle) {
    ImGui::BeginGroup();
    // The line gap of 2 is also counted in dialog_header's height sum; change both together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
    label(title, FontFamily::Semibold, 18, colors::primary_text());
    if (subtitle) label(*subtitle, FontFamily::Proportional, 13, colors::caption_text());
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

Rgba dialog_header_tile(Rgba icon_colour) { return mix(icon_colour, colors::window_fill(), 0.86f); }

void dialog_header(IconKind icon, Rgba icon_colour, std::string_view title, std::string_view subtitle) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    Response tile = sense_rect(ImGui::GetID("dialog-header-tile"), ImVec2(44, 44), false);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(tile.min, tile.max, to_imu32(dialog_header_tile(icon_colour)), radius(12));
    icon_paint(dl, ImVec2(tile.min.x + 11, tile.min.y + 11), ImVec2(tile.max.x - 11, tile.max.y - 11), icon,
               icon_colour);
    // The titles stand 4 to the right of the tile, centred against it.
    const float title_h = text_size(FontFamily::Semibold, 18, title).y +
                          (subtitle.empty() ? 0.0f : 2 + text_size(FontFamily::Proportional, 13, subtitle).y);
    // Titles 36 high start (44 - 36) / 2 = 4 below the tile's top; titles taller than the tile
    // start level with it.
    ImGui::SetCursorScreenPos(ImVec2(tile.max.x + 4, tile.min.y + std::max(0.0f, std::floor((44 - title_h) * 0.5f))));
    dialog_header_titles(title, subtitle.empty() ? std::nullopt : std::optional<std::string_view>(subtitle));
    // Must directly follow the titles, since it reads the last item's rectangle, here their group.
    const float right = ImGui::GetItemRectMax().x;
    // Going back to the start lets one item cover tile and titles, so the layout continues below
    // the row wherever the titles left the cursor.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(right - start.x, 44));
    space_y(14);
}

}  // namespace varnwick
