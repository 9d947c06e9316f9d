/*
 * Runs the column editing of one pane on a copy of its settings. open_columns_dialog() copies the
 * set into the dialog slot; columns_dialog_frame() then draws header, row list, preview and button
 * bar on the same ColumnsEditState, so a change in the list reaches the preview drawn after it.
 * The buttons only write a ColumnsAnswer, which is weighed with the keys once the frame is drawn.
 * The pane's settings are written on Apply alone.
 */
#include "app/columns/columns_dialog.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/columns/columns_colors.hpp"
#include "app/columns/columns_controls.hpp"
#include "app/columns/columns_editor.hpp"
#include "app/columns/columns_preview.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/settings/settings_window.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/segmented.hpp"

namespace varnwick {
namespace {

namespace cc = columns_colors;

constexpr float kColumnsHeaderBand = 82.0f;
constexpr float kColumnsBottomBar = 66.0f;

// Reads the rectangle of the item submitted last, so it has to follow its button directly; a
// widget in between would be noted instead.
void note_columns_item(std::string_view key) {
    note_columns_control(key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

// Takes the same values as cc::drag_surface(), so the header tile and the info box match a row
// being dragged.
Rgba columns_tile_surface() { return surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f); }

void columns_header_band(const ColumnsEditState& s, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    line(dl, ImVec2(o.x, o.y + kColumnsHeaderBand - 0.5f), ImVec2(o.x + width, o.y + kColumnsHeaderBand - 0.5f), cc::border());
    const ImRect tile(o.x + 24.0f, o.y + 21.0f, o.x + 64.0f, o.y + 61.0f);
    fill_rect(dl, tile, columns_tile_surface(), radius(12.0f));
    icon_paint(dl, ImVec2(tile.Min.x + 10.0f, tile.Min.y + 10.0f), ImVec2(tile.Max.x - 10.0f, tile.Max.y - 10.0f),
               IconKind::Desktop, accent());
    text_left(dl, FontFamily::Semibold, 19.0f, o.x + 78.0f, o.y + 29.0f, cc::strong_text(), tr("Configure columns"));
    text_left(dl, FontFamily::Proportional, 12.0f, o.x + 78.0f, o.y + 53.0f, cc::weaker_text(),
              s.side == 0 ? tr("Left pane · visibility and order") : tr("Right pane · visibility and order"));
    // The drawing above goes straight to the draw list and takes no room in the layout; this moves
    // the cursor past the band.
    ImGui::Dummy(ImVec2(width, kColumnsHeaderBand));
}

void columns_order_list(ColumnsEditState& s, float available_height) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 6.0f));
    columns_count_heading(static_cast<int>(shown_column_count(s.layout)));
    label(tr("Drag rows to change the order"), FontFamily::Proportional, 11.0f, cc::muted());
    space_y(6.0f);
    const float limit = columns_list_height_limit(available_height);
    // Eight rows of 48 with seven gaps of 6 make 426 pixels. The numbers repeat kEditorRowHeight
    // and kEditorRowGap of the row editor and have to change with them, or the list scrolls
    // needlessly or leaves a blank strip.
    const float content = 8.0f * 48.0f + 7.0f * 6.0f;
    ImGui::BeginChild("columns-list", ImVec2(0.0f, std::min(limit, content)), false);
    columns_editor(s);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

void columns_preview(const ColumnsEditState& s) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 8.0f));
    label(tr("Preview"), FontFamily::Semibold, 13.5f, cc::strong_text());
    label(tr("How columns will appear in the pane"), FontFamily::Proportional, 11.0f, cc::muted());
    space_y(6.0f);
    columns_preview_table(s);
    space_y(10.0f);
    // The info box: its text first (on the upper channel), then its fill
    // behind it, once its height is known.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float box_width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + 12.0f, top.y + 12.0f));
    // The wrap position is measured inside the window, from a cursor already moved in by 12, so
    // taking off 24 leaves 12 free on the right as well.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + box_width - 24.0f);
    ImGui::BeginGroup();
    columns_preview_heading();
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    const float bottom = ImGui::GetItemRectMax().y + 12.0f;
    dl->ChannelsSetCurrent(0);
    fill_rect(dl, ImRect(top, ImVec2(top.x + box_width, bottom)), columns_tile_surface(), radius(9.0f));
    dl->ChannelsMerge();
    // The text was placed by hand, so the cursor goes back to the corner and a dummy claims the
    // whole box, bottom padding included; the next label would otherwise overlap its lower edge.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(box_width, bottom - top.y));
    space_y(4.0f);
    ImGui::PushTextWrapPos(0.0f);
    label(tr("Name is always enabled. Only its width changes when the pane gets narrower."), FontFamily::Proportional,
          11.0f, cc::muted());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleVar();
}

void columns_reset_row(ColumnsEditState& s, ColumnsAnswer& answer, float width) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    line(ImGui::GetWindowDrawList(), ImVec2(o.x, o.y + 0.5f), ImVec2(o.x + width, o.y + 0.5f), cc::border());
    const float cy = o.y + kColumnsBottomBar / 2;
    ImGui::SetCursorScreenPos(ImVec2(o.x + 24.0f, cy - 15.0f));
    const Response reset = action_button(tr("Reset"), false);
    note_columns_item("reset");
    hover_text(reset, tr("Restore the default columns and order"));
    // Works on the edited copy and leaves `answer` alone, so a reset does not close the dialog and
    // Cancel still drops it.
    if (reset.clicked) reset_columns_edit(s);
    RightToLeftRow row(ImGui::GetID("columns-buttons"), o.x + width - 24.0f, cy, 8.0f);
    row.add([&] {
        ButtonLook look;
        look.text = tr("Apply");
        look.fill = accent();
        look.text_color = rgb(0xFFFFFF);
        look.radius = 5.0f * theme_rounding();
        look.min_width = 76.0f;
        if (app_button(look).clicked) answer = ColumnsAnswer::Apply;
        note_columns_item("apply");
    });
    row.add([&] {
        if (action_button(tr("Cancel"), false).clicked) answer = ColumnsAnswer::Cancel;
        note_columns_item("cancel");
    });
    // Back to the corner, so that the bar takes exactly its 66 pixels wherever the buttons left
    // the cursor.
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(width, kColumnsBottomBar));
}

void columns_dialog_body(ColumnsEditState& s, ColumnsAnswer& answer, float width, float middle_height) {
    // Without spacing, header, middle and bar touch each other; the list and the preview push
    // their own spacing inside.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    columns_header_band(s, width);

    // Rounded down to a whole pixel: a width of 901 gives 504 for the list, one pixel for the
    // divider and 396 for the preview.
    const float split = std::floor(width * 0.56f);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Painted in the parent before the children, which have no background of their own and let it
    // show through.
    fill_rect(dl, ImRect(o.x + split + 1.0f, o.y, o.x + width, o.y + middle_height), cc::preview_area());
    line(dl, ImVec2(o.x + split + 0.5f, o.y), ImVec2(o.x + split + 0.5f, o.y + middle_height), cc::border());

    // BeginChild reads the padding, so it is pushed first; a child without a border ignores it
    // unless AlwaysUseWindowPadding is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f, 18.0f));
    ImGui::BeginChild("columns-order", ImVec2(split, middle_height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoBackground);
    columns_order_list(s, middle_height);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::SameLine(0.0f, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(22.0f, 20.0f));
    ImGui::BeginChild("columns-preview-area", ImVec2(width - split - 1.0f, middle_height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
    columns_preview(s);
    ImGui::EndChild();
    ImGui::PopStyleVar();

    columns_reset_row(s, answer, width);
    ImGui::PopStyleVar();
}

}  // namespace

void open_columns_dialog(App& app, unsigned side, bool from_settings) {
    ColumnsEditState state;
    state.layout = side == 0 ? app.settings.columns_left : app.settings.columns_right;
    state.side = side;
    state.reopen_settings = from_settings;
    app.dialog = ColumnsDialog{state};
}

DialogEnding columns_dialog_frame(App& app, ColumnsDialog& dialog, const DialogKeys& keys, float width, float height) {
    ColumnsEditState& s = dialog.state;
    ColumnsAnswer buttons = ColumnsAnswer::Stay;
    const float frame_width = columns_dialog_width(width);
    const float middle = columns_dialog_middle_height(height);
    DialogFrame frame{"columns-edit", frame_width, 0, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        columns_dialog_body(s, buttons, frame_width, middle);
    });
    // Near the list's edges a drag scrolls 8 pixels per frame even when the mouse rests, which
    // needs frames to keep coming.
    if (s.dragged_row) request_frame();
    const ColumnsAnswer answer = columns_dialog_answer(buttons, keys.close_request, keys.enter, s.dragged_row.has_value());
    if (answer == ColumnsAnswer::Stay) return DialogEnding::Keep;
    if (answer == ColumnsAnswer::Apply) {
        (s.side == 0 ? app.settings.columns_left : app.settings.columns_right) = s.layout;
        save_settings_or_toast(app);
    }
    // Reached by Cancel as well as by Apply, but after the settings are stored, so the window
    // opens on the new values.
    if (s.reopen_settings) {
        open_settings_dialog(app, SettingsSection::ViewAndFiles);
        return DialogEnding::Replaced;
    }
    return DialogEnding::Close;
}

}  // namespace varnwick
