#pragma once
// The desktop menu: the applications that open the items (their MIME type's
// associations), rename through the program's own dialog, the terminal for a
// folder's background, and the properties view.
#include <string>
#include <vector>

#include "app/menus/menu_rows.hpp"
#include "app/shell/shell_views.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct App;
struct AppDesktop;

// Which items of the list the menu is for and where it works: the items of
// the first item's folder (others are dropped); a root alone as its own
// folder; no items, the given folder's background.
ShellMenuState shell_menu_state(const std::vector<std::string>& paths, const std::string& folder, bool place);

// Answers of the menu's rows; an application answers kShellMenuFirstApp + its index.
inline constexpr std::uint8_t kShellMenuRename = 1;
inline constexpr std::uint8_t kShellMenuProperties = 2;
inline constexpr std::uint8_t kShellMenuTerminal = 3;
inline constexpr std::uint8_t kShellMenuFirstApp = 10;
inline constexpr std::size_t kShellMenuMaxApps = 200;

std::vector<MenuRow> shell_menu_rows(const ShellMenuState& state);

// Reads the applications and opens the popup; an error text when the items
// or folder cannot be shown.
Status shell_menu_open(AppDesktop& app, ShellMenuState state);

// What choosing a row did, as the command executor acts on it.
enum class ShellMenuOutcome { Nothing, Invoked, RenameRequested };
Result<ShellMenuOutcome> shell_menu_choose(App& app, const ShellMenuState& state, std::uint8_t answer);

// "Could not show the desktop menu: {}".
std::string shell_menu_error_text(const std::string& detail);

// The popup while it is open (top level of the frame).
void shell_menu_frame(App& app);

}  // namespace varnwick
