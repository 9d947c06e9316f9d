/*
 * Draws text buttons, chips, icon buttons and key badges. Each control works out its size,
 * reserves a rectangle through sense_rect, then paints into the window's draw list from the
 * returned Response. The text button variants only fill in a ButtonLook and pass it to app_button,
 * which handles size, disabled colours, hover fade and focus ring. Ids come from the label or the
 * icon together with the current id stack, so equal labels in one id scope share an id and need a
 * PushID around them.
 */
#include "app/widgets/buttons.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "app/icons/file_glyphs.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"

namespace varnwick {
namespace {

constexpr Rgba white = rgb(0xFFFFFF);

ImU32 col(Rgba c) { return to_imu32(c); }

void centred_text(ImDrawList* dl, const Response& r, FontFamily family, float size, Rgba colour,
                  std::string_view text) {
    const ImVec2 ts = text_size(family, size, text);
    draw_text(dl, ImVec2(std::floor((r.min.x + r.max.x - ts.x) * 0.5f), std::floor((r.min.y + r.max.y - ts.y) * 0.5f)),
              family, size, colour, text);
}

ImGuiID item_id(std::string_view text) { return ImGui::GetID(text.data(), text.data() + text.size()); }

}  // namespace

Rgba button_text_color(Rgba fill, Rgba asked) {
    // Both colours must match exactly: white on another fill stays as asked, however faint it is.
    if (asked == white && fill == accent() && white_contrast(fill) < 3.0f) return rgb(0x000000);
    return asked;
}

Rgba hover_overlay(float t, bool pressed) {
    const int base = theme_dark() ? (pressed ? 34 : 18) : (pressed ? 30 : 14);
    // Adding 0.5 rounds to the nearest step, and the clamp keeps a t outside 0..1 from wrapping
    // the byte. In the dark theme a pressed button at t = 0.5 gets 34 * 0.5 + 0.5 = 17.5, cut to
    // alpha 17.
    const auto a = static_cast<std::uint8_t>(std::clamp(static_cast<int>(static_cast<float>(base) * t + 0.5f), 0, 255));
    return theme_dark() ? Rgba{255, 255, 255, a} : Rgba{0, 0, 0, a};
}

void hover_text(const Response& r, std::string_view text) {
    if (r.hovered && !text.empty()) tooltip_text(text);
}

Response app_button(const ButtonLook& look) {
    const ImVec2 ts = text_size(look.family, look.size, look.text);
    // With the default padding of 16, a text 40 wide needs 72, which a min_width of 76 raises to
    // 76. The height never falls below 30.
    const ImVec2 size(std::max(ts.x + 2 * look.pad_x, look.min_width), std::max(ts.y + 2 * look.pad_y, 30.0f));
    const ImGuiID id = item_id(look.text);
    const bool enabled = layout_enabled();
    Response r = sense_rect(id, size, true, enabled);
    // The space is already reserved here, so a button scrolled out of view keeps its place in the
    // layout and only the painting is skipped. Its hover fade stands still meanwhile.
    if (!ImGui::IsRectVisible(r.min, r.max)) return r;
    // A disabled button fades into the window, its text into its fill: an
    // accent fill on a dark window kept its full strength before.
    const auto faded = [enabled](Rgba c, Rgba into) { return enabled ? c : with_alpha(mix(c, into, 0.6f), c.a); };
    const Rgba fill = faded(look.fill, colors::window_fill());
    // The text colour is chosen against the undimmed fill, because the faded one would no longer
    // equal the accent. The result is then mixed into the faded fill, which is why the fill is
    // computed first.
    const Rgba text_color = faded(button_text_color(look.fill, look.text_color), fill);
    const Rgba outline = faded(look.outline, colors::window_fill());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = round_radius(look.radius);
    dl->AddRectFilled(r.min, r.max, col(fill), radius);
    if (look.outline_width > 0) {
        dl->PathRect(r.min, r.max, radius);
        dl->PathStroke(col(outline), ImDrawFlags_Closed, look.outline_width);
    }
    // The button's own id seeds the key, so each button fades separately. Disabling a hovered
    // button turns the target to off, and the overlay fades out instead of vanishing.
    const float t = animate_bool(memory_id("hover-fade", id), r.hovered && enabled, 0.08f);
    if (t > 0) dl->AddRectFilled(r.min, r.max, col(hover_overlay(t, r.held)), radius);
    if (r.focused) {
        // The ring lies 2 outside the button, and its radius grows by the same 2 so the corners
        // stay parallel.
        dl->AddRect(ImVec2(r.min.x - 2, r.min.y - 2), ImVec2(r.max.x + 2, r.max.y + 2), col(accent()),
                    round_radius(look.radius + 2), 0, 1.5f);
    }
    centred_text(dl, r, look.family, look.size, text_color, look.text);
    return r;
}

Response action_button(std::string_view text, bool primary) {
    ButtonLook look;
    look.text = text;
    look.radius = 5 * theme_rounding();
    look.min_width = 76;
    if (primary) {
        look.fill = accent();
        // app_button may still turn this white to black, depending on the accent's contrast.
        look.text_color = white;
    } else {
        look.fill = colors::window_fill();
        look.text_color = colors::primary_text();
        look.outline_width = 1;
        look.outline = colors::outline();
    }
    return app_button(look);
}

Response dialog_row_button(std::string_view text, Rgba fill, Rgba text_color) {
    ButtonLook look;
    look.text = text;
    look.fill = fill;
    look.text_color = text_color;
    look.radius = radius(5);
    look.min_width = 76;
    return app_button(look);
}

Response dialog_row_button(std::string_view text) {
    return dialog_row_button(text, colors::field_fill(), colors::primary_text());
}

Response chip_button(std::string_view text, bool selected) {
    ButtonLook look;
    look.text = text;
    look.radius = 16 * theme_rounding();
    // The side padding follows the current style instead of the ButtonLook default, so a style
    // change alters the chip's width.
    look.pad_x = ImGui::GetStyle().FramePadding.x;
    look.pad_y = 4;
    look.outline_width = 1;
    if (selected) {
        look.fill = colors::menu_hover_fill();
        look.text_color = accent();
        look.outline = accent();
    } else {
        look.fill = colors::field_fill();
        look.text_color = colors::primary_text();
        look.outline = colors::separator();
    }
    return app_button(look);
}

Response toggle_chip(std::string_view text, bool on, std::string_view hover) {
    const bool mono = text == ".*";
    const FontFamily family = mono ? FontFamily::Monospace : FontFamily::Semibold;
    const float size = mono ? 13.0f : 12.0f;
    const ImVec2 ts = text_size(family, size, text);
    // A text 12 wide gives 22, raised to the minimum of 24, so one-character chips stay easy to
    // hit.
    Response r = sense_rect(item_id(text), ImVec2(std::max(ts.x + 10, 24.0f), 22), true, layout_enabled());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The switched-on look wins over hovering, so a chip that is on does not change under the
    // pointer.
    if (on) {
        dl->AddRectFilled(r.min, r.max, col(colors::menu_hover_fill()), radius(4));
        dl->AddRect(r.min, r.max, col(accent()), radius(4), 0, 1.0f);
    } else if (r.hovered) {
        dl->AddRectFilled(r.min, r.max, col(colors::hover_fill()), radius(4));
    }
    centred_text(dl, r, family, size, on ? accent() : colors::idle_icon(), text);
    hover_text(r, hover);
    return r;
}

namespace {
Response icon_button(IconKind icon, bool clicks, Rgba hover_fill, float hover_radius, Rgba icon_colour,
                     std::string_view hover) {
    // The icon kind is the only thing that tells these buttons apart within an id scope; two with
    // the same icon need different scopes around them.
    ImGui::PushID(static_cast<int>(icon));
    const ImGuiID id = ImGui::GetID("icon-button");
    ImGui::PopID();
    Response r = sense_rect(id, ImVec2(26, 26), clicks, clicks);
    // For a button that takes no clicks the hover state is asked from the item itself, so its
    // tooltip can still explain it.
    if (!clicks) r.hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // A hover fill with zero alpha means no background at all.
    if (r.hovered && hover_fill.a != 0) dl->AddRectFilled(r.min, r.max, col(hover_fill), hover_radius);
    // The inset of 6 on each side leaves 14 of the 26 for the icon.
    icon_paint(dl, ImVec2(r.min.x + 6, r.min.y + 6), ImVec2(r.max.x - 6, r.max.y - 6), icon, icon_colour);
    hover_text(r, hover);
    return r;
}
}  // namespace

Response icon_toggle_button(IconKind icon, bool enabled, std::string_view hover) {
    // The caller's flag and the layout's state must both allow it; otherwise the icon is greyed
    // and loses its hover background, while the tooltip text is still passed on.
    const bool active = enabled && layout_enabled();
    return icon_button(icon, active, active ? colors::hover_fill() : Rgba{0, 0, 0, 0}, radius(5),
                       active ? colors::idle_icon() : colors::disabled(), hover);
}

Response small_icon_button(IconKind icon, Rgba colour, std::string_view hover) {
    return icon_button(icon, layout_enabled(), colors::field_fill(), radius(6), colour, hover);
}

void key_hint_badge(std::string_view text) {
    const ImVec2 ts = text_size(FontFamily::Semibold, 12.5f, text);
    // Senses no clicks: the badge only takes up space, 8 on each side of its text.
    Response r = sense_rect(item_id(text), ImVec2(ts.x + 16, 24), false);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(r.min, r.max, col(colors::menu_hover_fill()), radius(6));
    centred_text(dl, r, FontFamily::Semibold, 12.5f, accent(), text);
}

}  // namespace varnwick
