#pragma once
// Text buttons, chips, icon buttons and key caps.

#include <string_view>

#include "app/icons/icon_kind.hpp"
#include "app/widgets/layout.hpp"

namespace varnwick {

struct ButtonLook {
    std::string_view text;
    FontFamily family = FontFamily::Proportional;
    float size = 13.5f;
    Rgba fill;
    Rgba text_color;
    float outline_width = 0;
    Rgba outline{0, 0, 0, 0};
    float radius = 0;  // already scaled by the rounding factor; rounded here
    float min_width = 0;
    float pad_x = 16;
    float pad_y = 4;
};

// Text colour for a button: white on the accent turns black where white
// would be too faint on it (contrast below 3:1).
Rgba button_text_color(Rgba fill, Rgba asked);
// Overlay of the hover fade at strength t (0..1).
Rgba hover_overlay(float t, bool pressed);

Response app_button(const ButtonLook& look);
Response action_button(std::string_view text, bool primary);
// A flat dialog-row button (corner 5, at least 76 wide) in the given colours;
// the two-argument form is the quiet "stay / cancel" face on the field fill.
Response dialog_row_button(std::string_view text, Rgba fill, Rgba text_color);
Response dialog_row_button(std::string_view text);
Response chip_button(std::string_view text, bool selected);
Response toggle_chip(std::string_view text, bool on, std::string_view hover_text);
Response icon_toggle_button(IconKind icon, bool enabled, std::string_view hover_text);
Response small_icon_button(IconKind icon, Rgba colour, std::string_view hover_text);
void key_hint_badge(std::string_view text);

// Attaches a tooltip to the last item while it is hovered.
void hover_text(const Response& r, std::string_view text);

}  // namespace varnwick
