#pragma once
// Menu look and menu rows.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/icons/icon_kind.hpp"
#include "app/widgets/layout.hpp"

namespace varnwick {

enum class MenuItemKind : std::uint8_t { Normal = 0, Ticked = 1, Danger = 2, Device = 3 };

// The menu look for the current menu or popup while alive; first thing in
// the body of every menu.
class MenuStyle {
public:
    explicit MenuStyle(float min_width);
    ~MenuStyle();
    MenuStyle(const MenuStyle&) = delete;
    MenuStyle& operator=(const MenuStyle&) = delete;
};
void menu_style(float min_width);  // only the minimum width, for menus drawn wholly by menu_item

float menu_item_width(std::string_view label, std::string_view hint, MenuItemKind kind);
Response menu_item(IconKind icon, std::string_view label, std::string_view hint, bool enabled, MenuItemKind kind);
// A label wider than the window allows (window width less the margins) is
// shortened with an ellipsis, whole characters only, so that menus listing
// long names stay inside the window.
float menu_label_limit(std::string_view hint, MenuItemKind kind);

void menu_separator();
void menu_section_label(std::string_view text);
void section_heading(std::string_view text);

// The "Recent" drop-down of a text field whose bottom edge is at `field_bottom`
// (screen points): a caption over a scroll area between 120 and 320 points
// high that ends 24 points above the window's bottom, holding the history.
void history_popup_body(float field_bottom, std::span<const std::string> history, std::string& text, bool& chosen);
// One row per history text, in stored order; a chosen row's text replaces
// `text` and sets `chosen` (the field decides what happens next).
void history_list_rows(std::span<const std::string> history, std::string& text, bool& chosen);

}  // namespace varnwick
