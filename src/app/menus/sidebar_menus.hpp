#pragma once
// The popup menus of the sidebar: a right click on a favourite or a drive
// opens its menu at the mouse; the rows' answers reach the favourites list
// and the command executor once the menu has been drawn.
#include "app/sidebar/sidebar_state.hpp"

namespace varnwick {

struct App;
struct AppDesktop;

// Records the row that was right-clicked and opens its menu. Call while the
// sidebar's window is current, as `sidebar_menu_show` is.
void sidebar_menu_open(AppDesktop& app, SidebarClick click);

// Draws the open menu, if any; forgets the row once the menu has closed.
void sidebar_menu_show(App& app);

}  // namespace varnwick
