/*
 * Draws the sample table for the columns now shown. columns_preview_table() opens a framed child
 * that scrolls sideways when the columns do not fit, and preview_table_paint() fills it through
 * the draw list: bands and row lines first, then column by column, so that the text lies on top.
 * The widths come from the columns and not from the room there is.
 */
#include "app/columns/columns_preview.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/columns/columns_colors.hpp"
#include "app/columns/columns_controls.hpp"
#include "app/language.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/text_elide.hpp"
#include "app/widgets/layout.hpp"

namespace varnwick {
namespace {

namespace cc = columns_colors;

// The head of 30 and three rows of 29 make 117; one pixel is left at the bottom.
constexpr float kPreviewTableHeight = 118.0f;
constexpr float kPreviewHeadHeight = 30.0f;
constexpr float kPreviewRowHeight = 29.0f;
constexpr float kPreviewFont = 10.0f;

void preview_table_paint(ImDrawList* dl, ImVec2 origin, const std::vector<ColumnKind>& kinds, float table_width) {
    const float x0 = origin.x;
    const float top = origin.y;
    const float bottom = top + kPreviewTableHeight;
    fill_rect(dl, ImRect(x0, top, x0 + table_width, top + kPreviewHeadHeight), cc::header_band());
    for (int i = 0; i < 3; ++i) {
        const float y = top + kPreviewHeadHeight + kPreviewRowHeight * static_cast<float>(i);
        if (i == 1) fill_rect(dl, ImRect(x0, y, x0 + table_width, y + kPreviewRowHeight), cc::hover_surface());
        line(dl, ImVec2(x0, y + 0.5f), ImVec2(x0 + table_width, y + 0.5f), cc::border());
    }
    const TextMeasure measure = font_measure(font_for(FontFamily::Proportional, kPreviewFont), kPreviewFont);
    std::string text;
    float x = x0;
    for (const ColumnKind kind : kinds) {
        const float cw = column_preview_width(kind);
        // Cuts the column at its own width, within the child's clip. The 20 taken off for eliding
        // are the 10 pixel margins on both sides.
        dl->PushClipRect(ImVec2(x, top), ImVec2(x + cw, bottom), true);
        elide_end_into(text, tr(column_title(kind)), cw - 20.0f, "...", measure);
        text_left(dl, FontFamily::Proportional, kPreviewFont, x + 10.0f, top + 15.0f, cc::weaker_text(), text);
        const Rgba colour = kind == ColumnKind::Name ? cc::strong_text() : cc::muted();
        for (std::size_t row = 0; row < column_preview_rows; ++row) {
            elide_end_into(text, word(column_preview_text(kind, row)), cw - 20.0f, "\xE2\x80\xA6", measure);
            // 44.5 is the middle of the first row, 30 + 29 / 2; the third row lands at 102.5.
            text_left(dl, FontFamily::Proportional, kPreviewFont, x + 10.0f, top + 44.5f + kPreviewRowHeight * static_cast<float>(row),
                      colour, text);
        }
        dl->PopClipRect();
        line(dl, ImVec2(x + cw - 0.5f, top), ImVec2(x + cw - 0.5f, bottom), cc::border());
        x += cw;
    }
}

}  // namespace

void columns_preview_table(const ColumnsEditState& state) {
    const std::vector<ColumnKind> kinds = shown_columns(state.layout);
    const float table_width = column_preview_table_width(state.layout);
    const float w = ImGui::GetContentRegionAvail().x;
    // The child's padding of 1 on each side leaves w - 2: with w at 300, a table of 298 fits and
    // one of 299 scrolls.
    const bool scrolls = table_width > w - 2.0f;
    const float height = kPreviewTableHeight + 2.0f + (scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f);

    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_vec4(cc::neutral_surface()));
    ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(cc::border()));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, radius(8.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1.0f, 1.0f));
    ImGui::SetNextWindowContentSize(ImVec2(table_width, kPreviewTableHeight));
    // 120 pixels plus the scrollbar, cut at 132: a scrollbar of 10 gives 130, while one of 14
    // would give 134 and is held to 132.
    if (ImGui::BeginChild("columns-preview", ImVec2(w, std::min(height, 132.0f)), true,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        preview_table_paint(ImGui::GetWindowDrawList(), origin, kinds, table_width);
        ImGui::Dummy(ImVec2(table_width, kPreviewTableHeight));
    }
    ImGui::EndChild();
    // After EndChild the child itself is the last item, so this is the whole frame.
    note_columns_control("preview", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    label(tr("Sample file list · scroll horizontally"), FontFamily::Proportional, kPreviewFont, cc::muted());
}

}  // namespace varnwick
