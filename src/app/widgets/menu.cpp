/*
 * Draws menu rows, separators and captions by hand: a row measures its text, reserves a rectangle
 * through sense_rect, then paints fill, icon, label, hint and tick over it. The width formula in
 * menu_item_width is shared by row layout, label shortening and the history popup, so those agree
 * on how much room a row takes. While ImGui is still auto-fitting a window, rows ask for their
 * natural width, and afterwards they stretch to the space available. MenuStyle must live inside
 * the menu's begin and end calls, since it pushes onto ImGui's style stacks.
 */
#include "app/widgets/menu.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/panes/text_elide.hpp"
#include "app/widget_memory.hpp"

namespace varnwick {
namespace {

ImU32 col(Rgba c) { return to_imu32(c); }

// True while ImGui is still sizing the current window to its contents. Widths based on the
// available space would then feed a provisional size back into the fit.
bool measuring() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    return w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0;
}

float available_width() { return std::max(0.0f, ImGui::GetContentRegionAvail().x); }

// Room kept free between a menu and the window's left and right edges.
constexpr float kWindowMargin = 8.0f;

}  // namespace

void menu_style(float min_width) {
    // A menu that opens is measured in a hidden frame first: the frame that
    // shows it must come without waiting for more input.
    if (ImGui::IsWindowAppearing()) request_frame();
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Pretends that content already reaches min_width, so auto-fit cannot make the menu narrower.
    // Wider rows can still push the maximum further out.
    w->DC.CursorMaxPos.x = std::max(w->DC.CursorMaxPos.x, w->DC.CursorStartPos.x + min_width);
}

MenuStyle::MenuStyle(float min_width) {
    menu_style(min_width);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The horizontal padding of 38 gives ImGui's own buttons the same text inset as the labels in
    // menu_item.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(38, 5));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, radius(4));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_vec4(colors::menu_hover_fill()));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, to_vec4(colors::menu_hover_fill()));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, to_vec4(colors::menu_hover_fill()));
    ImGui::PushStyleColor(ImGuiCol_Header, to_vec4(colors::menu_hover_fill()));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_vec4(colors::menu_pressed_fill()));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, to_vec4(colors::menu_pressed_fill()));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, to_vec4(colors::menu_pressed_fill()));
}

MenuStyle::~MenuStyle() {
    // These counts must match the pushes in the constructor, nine colours and four variables;
    // otherwise the style stacks stay unbalanced for whatever is drawn next.
    ImGui::PopStyleColor(9);
    ImGui::PopStyleVar(4);
}

// Adds up the fixed columns and the measured texts: 38 before the label, 28 between label and
// hint, 22 for a tick and 14 at the right. A ticked row with a label 100 wide and a hint 40 wide
// needs 38 + 100 + 28 + 40 + 22 + 14 = 242. The offsets used for painting in menu_item have to
// stay in step with these numbers.
float menu_item_width(std::string_view label, std::string_view hint, MenuItemKind kind) {
    float w = 38 + text_size(FontFamily::Proportional, 13.5f, label).x;
    if (!hint.empty()) w += 28 + text_size(FontFamily::Proportional, 12.0f, hint).x;
    if (kind == MenuItemKind::Ticked) w += 22;
    return w + 14;
}

// Takes the row width the display can hold and subtracts everything but the label. With a display
// 800 wide and window padding 8, the row is 800 - 2 * (8 + 8) = 768. A ticked row without a hint
// uses 74 for its fixed parts, which leaves 694 for the label. The result stops at zero on very
// narrow displays.
float menu_label_limit(std::string_view hint, MenuItemKind kind) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetIO().DisplaySize.x - 2 * (kWindowMargin + style.WindowPadding.x);
    return std::max(0.0f, row - (menu_item_width("", hint, kind)));
}

Response menu_item(IconKind icon, std::string_view label_in, std::string_view hint, bool enabled, MenuItemKind kind) {
    std::string_view label = label_in;
    std::string shortened;
    // The limit depends on the display and not on the menu's current width, so shortening gives
    // the same result during the measuring frame and after it.
    const float label_room = menu_label_limit(hint, kind);
    if (text_size(FontFamily::Proportional, 13.5f, label).x > label_room) {
        shortened = elide_end(label, label_room, "…",
                              [](std::string_view t) { return text_size(FontFamily::Proportional, 13.5f, t).x; });
        label = shortened;
    }
    enabled = enabled && layout_enabled();
    Rgba label_colour = colors::primary_text();
    if (!enabled) {
        label_colour = rgb(0xA0A8B8);
    } else if (kind == MenuItemKind::Danger) {
        label_colour = rgb(0xF05A5A);
    } else if (kind == MenuItemKind::Device) {
        label_colour = rgb(0xFFFFFF);
    }
    Rgba hint_colour =
        kind == MenuItemKind::Device ? label_colour : (enabled ? colors::caption_text() : colors::disabled());

    float width = menu_item_width(label, hint, kind);
    if (!measuring()) width = std::max(width, available_width());
    // The id comes from the full label, so it stays the same when the display width changes how
    // much is shortened. Rows with equal labels in one menu need a PushID around them to stay
    // distinct.
    const ImGuiID id = ImGui::GetID(label_in.data(), label_in.data() + label_in.size());
    Response r = sense_rect(id, ImVec2(width, 28), enabled, enabled);
    // Must directly follow sense_rect, because IsItemHovered asks about the last item added. A
    // disabled row goes through the non-clicking branch there, which tests the rectangle instead.
    if (!enabled) r.hovered = ImGui::IsItemHovered();
    // The space is already reserved and the input already read, so a row scrolled out of view can
    // skip its painting.
    if (!ImGui::IsRectVisible(r.min, r.max)) return r;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool plain = kind == MenuItemKind::Normal || kind == MenuItemKind::Ticked;

    if (kind == MenuItemKind::Device) {
        dl->AddRectFilled(r.min, r.max, col((r.hovered || r.focused) ? rgb(0x5446AE) : rgb(0x433891)), 0);
    } else {
        // The fade is stored per row id and runs on after the pointer leaves, which is why the
        // fill depends on t and not on the hover flag.
        const float t = animate_bool(memory_id("hover-fade", id), r.hovered && enabled, 0.08f);
        if (t > 0) {
            Rgba fill;
            if (kind == MenuItemKind::Danger) {
                fill = r.held ? pair(rgb(0xFCDEDE), rgb(0x622A2C)) : pair(rgb(0xFEECEC), rgb(0x4E2426));
            } else {
                fill = r.held ? colors::menu_pressed_fill() : colors::menu_hover_fill();
            }
            // Scales the alpha by the fade and rounds to nearest: alpha 255 at t = 0.5 gives 127.5
            // + 0.5 = 128. The clamp keeps the value within a byte before the cast.
            fill.a =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>(static_cast<float>(fill.a) * t + 0.5f), 0, 255));
            dl->AddRectFilled(r.min, r.max, col(fill), radius(4));
        }
    }
    // Danger and Device rows keep their own label colours on hover; Normal and Ticked rows switch
    // to the accent.
    const bool lit = enabled && plain && r.hovered;
    if (lit) label_colour = accent();
    const float cy = (r.min.y + r.max.y) * 0.5f;
    if (icon != IconKind::None) {
        Rgba icon_colour = colors::idle_icon();
        if (lit) {
            icon_colour = accent();
        } else if (!plain || !enabled) {
            icon_colour = label_colour;
        }
        icon_paint(dl, ImVec2(r.min.x + 12, cy - 8), ImVec2(r.min.x + 28, cy + 8), icon, icon_colour);
    }
    const ImVec2 ls = text_size(FontFamily::Proportional, 13.5f, label);
    // Flooring the vertical position puts the text on a whole coordinate, which avoids blurred
    // glyphs.
    draw_text(dl, ImVec2(r.min.x + 38, std::floor(cy - ls.y * 0.5f)), FontFamily::Proportional, 13.5f, label_colour,
              label);
    float hint_w = 0;
    if (!hint.empty()) {
        const ImVec2 hs = text_size(FontFamily::Proportional, 12.0f, hint);
        hint_w = hs.x;
        draw_text(dl, ImVec2(r.max.x - 14 - hs.x, std::floor(cy - hs.y * 0.5f)), FontFamily::Proportional, 12.0f,
                  hint_colour, hint);
    }
    if (kind == MenuItemKind::Ticked) {
        float right = r.max.x - 14;
        // The tick moves left of the hint with a gap of 6. For a row ending at 300 with a hint 40
        // wide, the tick's right edge is 286 - 46 = 240.
        if (!hint.empty()) right -= hint_w + 6;
        icon_paint(dl, ImVec2(right - 14, cy - 7), ImVec2(right, cy + 7), IconKind::Check,
                   enabled ? accent() : colors::disabled());
    }
    return r;
}

void menu_separator() {
    space_y(2);
    // A separator asks for no width while the menu is being measured, so the rows alone decide how
    // wide it gets.
    const float width = measuring() ? 0.0f : available_width();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 1));
    // The line is inset by 10 at both ends, so a width of 20 or less leaves nothing to draw.
    if (width > 20) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(pos.x + 10, pos.y + 0.5f), ImVec2(pos.x + width - 10, pos.y + 0.5f),
                                            col(colors::separator()), 1.0f);
    }
    space_y(2);
}

void menu_section_label(std::string_view text) {
    space_y(2);
    const ImVec2 ts = text_size(FontFamily::Proportional, 12.0f, text);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(12 + ts.x, ts.y));
    draw_text(ImGui::GetWindowDrawList(), ImVec2(pos.x + 12, pos.y), FontFamily::Proportional, 12.0f,
              colors::caption_text(), text);
    space_y(2);
}

void section_heading(std::string_view text) {
    space_y(20);
    const ImVec2 ts = text_size(FontFamily::Semibold, 13.0f, text);
    const float width = available_width();
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, ts.y + 4));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = pos.y + (ts.y + 4) * 0.5f;
    draw_text(dl, ImVec2(pos.x, std::floor(cy - ts.y * 0.5f)), FontFamily::Semibold, 13.0f, colors::primary_text(),
              text);
    const float rule_start = pos.x + ts.x + 10;
    // A heading that fills the width leaves no room for the rule, which would otherwise run
    // backwards.
    if (rule_start < pos.x + width) {
        dl->AddLine(ImVec2(rule_start, cy), ImVec2(pos.x + width, cy), col(colors::separator()), 1.0f);
    }
    space_y(8);
}

void history_list_rows(std::span<const std::string> history, std::string& text, bool& chosen) {
    // The list has a width of its own: a text wider than it is shortened.
    const float label_room = std::max(0.0f, available_width() - menu_item_width("", "", MenuItemKind::Normal));
    const TextMeasure measure = [](std::string_view t) { return text_size(FontFamily::Proportional, 13.5f, t).x; };
    std::string label;
    for (std::size_t i = 0; i < history.size(); ++i) {
        // Two long entries can shorten to the same label, and menu_item derives its id from that
        // label. The index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        elide_end_into(label, history[i], label_room, "…", measure);
        if (menu_item(IconKind::None, label, "", true, MenuItemKind::Normal).clicked) {
            // Copies the stored entry and not the label, which may have been shortened.
            text = history[i];
            chosen = true;
        }
        ImGui::PopID();
    }
}

void history_popup_body(float field_bottom, std::span<const std::string> history, std::string& text, bool& chosen) {
    MenuStyle style(320);
    menu_section_label(tr("Recent"));
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float bottom = vp->WorkPos.y + vp->WorkSize.y;
    // With the work area ending at 900 and the field at 700, the height is 900 - 700 - 24 = 176.
    // With 100 points left below the field, 76 is raised to the minimum of 120.
    const float max_h = std::clamp(bottom - field_bottom - 24.0f, 120.0f, 320.0f);
    // 28 is the row height used in menu_item, and MenuStyle sets the item spacing to zero, so the
    // product is the full height of the list. Both places must change together.
    const float content_h = 28.0f * static_cast<float>(history.size());
    // As wide as the widest text asks, within the window.
    float widest = 0;
    for (const std::string& entry : history)
        widest = std::max(widest, menu_item_width(entry, "", MenuItemKind::Normal));
    // A list taller than its area gets a vertical scrollbar, which would otherwise take its width
    // from the texts.
    if (content_h > max_h) widest += ImGui::GetStyle().ScrollbarSize;
    const float room = vp->WorkSize.x - 2 * (kWindowMargin + ImGui::GetStyle().WindowPadding.x);
    // With room 768, a widest row of 500 gives 500 and one of 200 gives 320. With room 250 both
    // limits fall to 250, so the list does not outgrow the window.
    const float width = std::max(std::min(widest, room), std::min(320.0f, room));
    ImGui::BeginChild("recent-list", ImVec2(width, std::min(max_h, content_h)), false);
    history_list_rows(history, text, chosen);
    ImGui::EndChild();
}

}  // namespace varnwick
