#pragma once
// Menu look and menu rows.

#include <cstdint>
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
void menu_separator();
void menu_section_label(std::string_view text);
void section_heading(std::string_view text);

}  // namespace varnwick
