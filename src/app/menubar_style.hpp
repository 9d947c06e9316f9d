#pragma once
// The flat look of the menu bars of the main window and the live screen.

#include <imgui.h>

#include <functional>

namespace varnwick {

// The style of a menu bar while alive: titles look like flat buttons.
class MenuBarStyle {
public:
    MenuBarStyle();
    ~MenuBarStyle();
    MenuBarStyle(const MenuBarStyle&) = delete;
    MenuBarStyle& operator=(const MenuBarStyle&) = delete;
};

// Shows the toolkit's menu bar of the current window (which must have one)
// holding the owner's menus, in the menu bar look.
void menu_bar(const std::function<void()>& menus);

// The menu bar strip's lower border: a line one physical pixel wide at half a
// physical pixel above the strip's bottom, 10 px beyond the content on each side.
void menubar_bottom_line(ImDrawList* dl, float content_left, float content_right, float strip_bottom,
                         float pixels_per_point);

}  // namespace varnwick
