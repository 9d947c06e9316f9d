#pragma once
// The six menus of the menu bar: File, Edit, View, Go, Tools and Help. Each
// is a list of rows built from a snapshot of the facts it reads, so the same
// function decides what the menu shows and what the tests check.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/menus/menu_rows.hpp"
#include "domain/command.hpp"
#include "domain/file_entry.hpp"
#include "domain/text_key.hpp"

namespace varnwick {

// What the menus hand back to the frame in one frame.
struct MenuBarOutput {
    std::vector<Command> commands;  // in the order the rows were activated
    bool flip_regex = false;
    bool flip_case = false;
    std::optional<SortKey> sort_request;
    bool check_updates = false;
};

// The facts the menus read, taken from the active tab and the application
// just before the menus are drawn.
struct MenuBarContext {
    bool cursor_on_item = false;  // the cursor is on a listed entry other than ".."
    bool real_folder = false;     // neither This PC nor an SMB server's share list
    bool has_targets = false;     // the tab has something to act on
    bool this_pc = false;
    bool can_undo = false;
    bool has_selection = false;
    bool case_sensitive = false;
    bool regex = false;
    bool smb_share_list = false;
    bool dual = false;
    bool thumbnails = false;
    bool quick_view_on = false;
    bool show_hidden = false;
    bool queue_shown = false;
    SortKey sort_key = SortKey::Name;
    bool ascending = true;
    bool has_folder_sizes = false;
    bool can_back = false;
    bool can_forward = false;
    bool has_parent = false;
    std::uint64_t tab_count = 1;
    bool on_server = false;  // a remote server's folder (not an MTP device)
    bool is_sftp = false;
    bool update_idle = true;
    bool local_or_ultimate_folder = false;  // a blank D64 can be made here
    // The disk images of "Create disk set…" in a C64 Ultimate's folder; the
    // row is left out when there is none, and disabled with an empty list.
    std::optional<std::vector<Location>> disk_set;
};

std::vector<MenuRow> file_menu_rows(const MenuBarContext& c);
std::vector<MenuRow> edit_menu_rows(const MenuBarContext& c);
std::vector<MenuRow> view_menu_rows(const MenuBarContext& c);
std::vector<MenuRow> go_menu_rows(const MenuBarContext& c);
std::vector<MenuRow> tools_menu_rows(const MenuBarContext& c);
std::vector<MenuRow> help_menu_rows(const MenuBarContext& c);

// The menus of the bar, in order, with their titles and minimum widths.
struct MainMenu {
    TextKey title;
    float min_width;
    std::vector<MenuRow> (*rows)(const MenuBarContext&);
};
std::span<const MainMenu> main_menus();

// Draws one menu's rows inside its open popup (style, frame and rows).
void main_menu_body(const MainMenu& menu, const MenuBarContext& context, MenuBarOutput& out);

}  // namespace varnwick
