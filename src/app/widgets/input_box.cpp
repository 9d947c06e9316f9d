/*
 * Draws a one-line text field inside a painted frame, with a leading icon, optional controls at
 * the right and a popup of earlier values. The frame and icon come first, then the trailing
 * controls, because their width decides where the edit must end, and the popup last. Popup, button
 * and edit share ids derived from the field's id, so focus and open state can be looked up before
 * the edit is submitted. The returned Response describes the edit, with a pick from the list
 * counted as a change. Recording values into the history is left to the caller.
 */
#include "app/widgets/input_box.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/menu.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// The "##" prefix keeps ImGui from showing the label while it still counts towards the id.
std::string field_label(std::string_view id) { return "##" + std::string(id); }

struct RecentState {
    bool open_last_frame = false;
};

}  // namespace

void push_recent_text(std::vector<std::string>& list, std::string_view text) {
    const std::string_view value = trim_unicode_space(text);
    if (value.empty()) return;
    // Dropping the equal entry first moves a repeated value to the front: pushing " b " onto a, b,
    // c gives b, a, c. The comparison is exact, so case matters.
    std::erase_if(list, [value](const std::string& s) { return s == value; });
    list.insert(list.begin(), std::string(value));
    if (list.size() > recent_text_limit) list.resize(recent_text_limit);
}

// Hashes the label under the current id stack, so the result matches the edit only when called in
// the same window and id scope.
ImGuiID input_box_field_id(std::string_view id) {
    const std::string label = field_label(id);
    return ImGui::GetID(label.c_str());
}

ImGuiID input_box_history_id(std::string_view id) { return memory_id("history", input_box_field_id(id)); }

Response input_box_field(FontFamily family, float size, std::string& text, std::string_view id, std::string_view hint,
                         bool enabled) {
    Response r;
    FontScope font(family, size);
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // Pads the edit to about the row height of 26: a font 14 high gets floor((26 - 14) / 2) = 6
    // above and below. The font scope has to be open already, since GetFontSize reads the current
    // font.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(0, std::max(0.0f, std::floor((26 - ImGui::GetFontSize()) * 0.5f))));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(enabled ? colors::primary_text() : colors::muted_text()));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_vec4(colors::caption_text()));
    ImGui::SetNextItemWidth(width);
    const std::string label = field_label(id);
    const std::string hint_text(hint);
    const std::string before = text;
    TextEditOptions options;
    options.hint = hint_text.c_str();
    text_edit(label.c_str(), text, options);
    // Compares whole texts, so a frame that ends with the same text reports no change.
    r.changed = text != before;
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
    // These queries describe the last item submitted, so nothing may be submitted between the edit
    // and here.
    r.id = ImGui::GetItemID();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    r.focused = ImGui::IsItemActive();
    r.gained_focus = ImGui::IsItemActivated();
    r.lost_focus = ImGui::IsItemDeactivated();
    return r;
}

Response input_box(std::string_view id, std::string& text, std::string_view hint, IconKind icon, FontFamily family,
                   float size, std::span<const std::string> history, const TrailingControls& trailing,
                   bool take_focus) {
    ImGuiContext& g = *GImGui;
    const bool enabled = layout_enabled();
    const ImGuiID field_id = input_box_field_id(id);
    // The frame is painted before the edit exists in this frame, so focus is read from the active
    // id.
    const bool focused = g.ActiveId == field_id;
    ImDrawList* dl = ImGui::GetWindowDrawList();

    // The box: a frame as wide as the parent around one row 26 high.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const ImVec2 box_min = origin, box_max(origin.x + width, origin.y + 3 + 26 + 3);
    const Rgba accent_colour = preset_accent(theme_preset(), theme_dark());
    dl->AddRectFilled(box_min, box_max, to_imu32(tinted(rgb(0xFFFFFF), rgb(0x22252B))), radius(5));
    if (focused) {
        dl->AddRect(box_min, box_max, to_imu32(accent_colour), radius(5), 0, 1.5f);
    } else {
        dl->AddRect(box_min, box_max, to_imu32(tinted(rgb(0xC9CDD6), rgb(0x444A56))), radius(5), 0, 1.0f);
    }

    // The icon area; with a history it is the "Recent" button.
    const bool has_history = !history.empty();
    const ImVec2 icon_size(has_history ? 30.0f : 22.0f, 26.0f);
    const float cy = origin.y + 3 + 13;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 8, origin.y + 3));
    const ImGuiID history_id = memory_id("history", field_id);
    const ImGuiID button_id = memory_id("history-button", field_id);
    Response area;
    // The reference is used again at the end, after other widgets may have added entries;
    // unordered_map keeps references valid when it grows.
    RecentState& recent = widget_memory().get_or<RecentState>(history_id, RecentState{});
    if (has_history) {
        // Reacts to the press, because a release may come several frames later, when
        // open_last_frame has already turned false and the list would open again.
        ImGuiButtonFlags flags = ImGuiButtonFlags_PressedOnClick;
        const ImRect bb(ImGui::GetCursorScreenPos(), ImVec2(ImGui::GetCursorScreenPos().x + icon_size.x,
                                                            ImGui::GetCursorScreenPos().y + icon_size.y));
        ImGui::ItemSize(icon_size);
        area.min = bb.Min;
        area.max = bb.Max;
        // When the button is clipped or the layout disabled, area keeps its rectangle for the
        // positions below but reports neither hover nor click.
        if (ImGui::ItemAdd(bb, button_id) && enabled) {
            bool hovered = false, held = false;
            area.clicked = ImGui::ButtonBehavior(bb, button_id, &hovered, &held, flags);
            area.hovered = hovered;
        }
        if (area.hovered)
            dl->AddRectFilled(area.min, area.max, to_imu32(tinted(rgb(0xEAEEF4), rgb(0x32363F))), radius(4));
    } else {
        area = sense_rect(0, icon_size, false);
        area.hovered = false;
    }
    const Rgba idle = pair(rgb(0x64748B), rgb(0x96A4B8));
    const float icon_cx = area.min.x + 11;
    icon_paint(dl, ImVec2(icon_cx - 7.5f, cy - 7.5f), ImVec2(icon_cx + 7.5f, cy + 7.5f), icon,
               focused ? accent_colour : idle);
    if (has_history) {
        const float chevron_cx = area.max.x - 6;
        icon_paint(dl, ImVec2(chevron_cx - 4.5f, cy + 1 - 4.5f), ImVec2(chevron_cx + 4.5f, cy + 1 + 4.5f),
                   IconKind::ChevronDown, idle);
        hover_text(area, tr("Recent"));
        // A press on the button while the list is open closes it (the toolkit
        // already did); it must not open it again.
        if (area.clicked) {
            if (ImGui::IsPopupOpen(history_id, ImGuiPopupFlags_None)) {
                // BeginPopupStack counts the popups this box itself is drawn inside, such as a
                // modal dialog. Those stay open; only popups above that level close, and focus is
                // restored.
                ImGui::ClosePopupToLevel(g.BeginPopupStack.Size, true);
            } else if (!recent.open_last_frame) {
                ImGui::OpenPopupEx(history_id);
            }
        }
    }

    // The text part: trailing controls from the right edge, 4 of space, the edit.
    const float text_left = area.max.x + 2;
    const float right = box_max.x - 6;
    float edit_right = right;
    if (trailing) {
        RightToLeftRow row(memory_id("trailing", field_id), right, cy, 2);
        trailing(row);
        // With box_max.x at 300, right is 294. If row.left() returns 240, the edit ends at 240 - 2
        // - 4 = 234; without trailing controls it ends at 290.
        edit_right = row.left() - 2;
    }
    edit_right -= 4;
    ImGui::SetCursorScreenPos(ImVec2(text_left, cy - 13));
    Response field;
    {
        // Clipping keeps long text from painting over the trailing controls.
        ImGui::PushClipRect(ImVec2(text_left, box_min.y), ImVec2(edit_right, box_max.y), true);
        ImGui::BeginGroup();
        ImGui::SetNextItemWidth(std::max(1.0f, edit_right - text_left));
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The narrowed right edge applies to the edit alone; it is put back so that later items in
        // the window see the full width.
        const float saved_max = window->WorkRect.Max.x;
        window->WorkRect.Max.x = edit_right;
        // Applies to the next item submitted, so it has to stay directly before the edit.
        if (take_focus) ImGui::SetKeyboardFocusHere();
        field = input_box_field(family, size, text, id, hint, enabled);
        window->WorkRect.Max.x = saved_max;
        ImGui::EndGroup();
        ImGui::PopClipRect();
    }

    // The "Recent" list, below the button.
    bool open_now = false;
    if (has_history) {
        ImGui::SetNextWindowPos(ImVec2(area.min.x, area.max.y + 4));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
        if (ImGui::BeginPopupEx(history_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
            open_now = true;
            bool chosen = false;
            history_popup_body(area.max.y, history, text, chosen);
            if (chosen) {
                // A pick comes after the edit has compared its text, so the change has to be
                // reported here.
                field.changed = true;
                ImGui::CloseCurrentPopup();
            }
            if (ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Escape], false)) ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        ImGui::PopStyleVar();
    }
    // Written on every call and only after the click test above, which needs the previous frame's
    // value. An emptied history resets it to false.
    recent.open_last_frame = open_now;

    // Leave the cursor below the whole box.
    ImGui::SetCursorScreenPos(origin);
    // Makes the whole box the last item, so item queries after this call refer to the box, while
    // the returned Response still describes the edit.
    ImGui::Dummy(ImVec2(width, box_max.y - box_min.y));
    return field;
}

}  // namespace varnwick
