#pragma once
// The "New" menu of a folder: a folder, an empty file and the user's
// templates. The item is made at once under a free name, then the name
// dialog asks for its real name; the tabs showing the folder reload.
#include <optional>
#include <string>
#include <vector>

#include "app/menus/menu_rows.hpp"
#include "app/shell/shell_views.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct App;
struct AppDesktop;

inline constexpr std::uint8_t kNewMenuFolder = 1;
inline constexpr std::uint8_t kNewMenuEmptyFile = 2;
inline constexpr std::uint8_t kNewMenuFirstTemplate = 10;
inline constexpr std::size_t kNewMenuMaxTemplates = 200;

// Reads the templates folder; an error when `folder` is not an existing folder.
Status shell_new_menu_open(AppDesktop& app, const std::string& folder);
std::vector<MenuRow> shell_new_menu_rows(const ShellNewMenuState& state);

// Makes the chosen item: its path, nothing for no choice, or the error.
Result<std::optional<std::string>> shell_new_menu_create(const ShellNewMenuState& state, std::uint8_t answer);
// What follows the choice: the name dialog for a new item, the notification
// "Could not create file: {}" for an error; the folder's tabs reload.
void shell_new_menu_finish(App& app, const std::string& folder, const Result<std::optional<std::string>>& made);

void shell_new_menu_frame(App& app);

}  // namespace varnwick
