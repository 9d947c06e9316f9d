#pragma once
// The flat look of the menu bars of the main window and the live screen.

#include <imgui.h>

#include <functional>

namespace varnwick {

// The style of a menu bar `bar_height` points high while alive: titles look
// like flat buttons, 10 points of room on each side, centred in the bar.
class MenuBarStyle {
public:
    explicit MenuBarStyle(float bar_height);
    ~MenuBarStyle();
    MenuBarStyle(const MenuBarStyle&) = delete;
    MenuBarStyle& operator=(const MenuBarStyle&) = delete;
};

// A window over the strip from `origin`, `size` large, holding the toolkit's
// menu bar with the owner's menus in the menu bar look; it paints no
// background of its own (the strip's owner does).
void menu_bar(const char* window_name, ImVec2 origin, ImVec2 size, const std::function<void()>& menus);

// The menu bar strip's lower border: a line one physical pixel wide at half a
// physical pixel above the strip's bottom, 10 px beyond the content on each side.
void menubar_bottom_line(ImDrawList* dl, float content_left, float content_right, float strip_bottom,
                         float pixels_per_point);

}  // namespace varnwick
