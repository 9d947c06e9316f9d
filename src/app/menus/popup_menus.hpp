#pragma once
// The context menus of a tab, a drive, a favourite and a found item. The
// opener owns the popup and hands each body the values it shows and the
// places where it leaves its answer; a body never changes panels, settings or
// files itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/menus/menu_rows.hpp"
#include "app/sidebar/favorite_actions.hpp"
#include "domain/remote.hpp"
#include "domain/settings.hpp"

namespace varnwick {

struct TabMenuRecord;

// Answers of the tab menu's rows that the tab strip carries out.
enum TabMenuAnswer : std::uint8_t { kTabDuplicate = 1, kTabClose = 2 };

// The rows of a tab's menu in the pane `side`.
std::vector<MenuRow> tab_menu_rows(unsigned side, const Location& location, std::size_t tab_count);
void tab_context_menu(TabMenuRecord& record);

// A drive row of the sidebar: every row puts its command into the sidebar's
// slot. Eject is offered for USB and optical drives only.
std::vector<MenuRow> drive_menu_rows(const Location& location, bool can_eject);
void drive_context_menu(std::string_view title, Command& slot, const Location& location, bool can_eject);

// The rows of the favourite at `index` of `count`; the rows of the desktop's
// own menu and properties only for local, SMB and MTP folders.
std::vector<MenuRow> favorite_menu_rows(const Place& place, std::size_t index, std::size_t count);
// Edit, move up, move down and remove answer through `request`.
void favorite_context_menu(const Place& place, std::optional<FavoriteRequest>& request, std::size_t index,
                           std::size_t count, std::vector<Command>& pending);

// The actions of a found item's menu, as the find window numbers them.
namespace find_row_action {
inline constexpr std::uint8_t go_to = 4;
inline constexpr std::uint8_t view = 5;
inline constexpr std::uint8_t edit = 6;
inline constexpr std::uint8_t open = 7;
inline constexpr std::uint8_t copy_path = 8;
}  // namespace find_row_action

std::vector<MenuRow> find_result_menu_rows(bool folder, bool inside_archive);
// Sets the row slot to `row` and `action` to the chosen action.
void find_result_context_menu(bool folder, bool inside_archive, std::optional<std::size_t>& row_slot, std::size_t row,
                              std::uint8_t& action);

}  // namespace varnwick
