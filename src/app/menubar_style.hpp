#pragma once
// The flat look of the menu bars of the main window and the live screen.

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

}  // namespace varnwick
