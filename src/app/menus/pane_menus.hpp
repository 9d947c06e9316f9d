#pragma once
// The menus a file pane opens itself: the file menu of a row, the menu of the
// list's empty background and the column header's menu; and the binding of
// these and the tab menu to the application.
#include <span>
#include <string>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "app/menus/menu_rows.hpp"
#include "domain/command.hpp"

namespace varnwick {

struct App;
struct Panel;
struct PaneOutput;
struct PaneMenus;
struct FileEntry;
struct FolderChecks;
struct UltimateSectionFacts;

// One row of a row's file menu. A TAB in the label divides the shown label
// from the hint used when the shortcut table has no record for the command.
struct ContextMenuItem {
    std::string label;
    IconKind icon = IconKind::None;
    Command command;
};

// What decides the file menu's rows.
struct FileMenuFacts {
    bool folder = false;      // the entry is a folder
    bool parent = false;      // the ".." entry
    bool selectable = true;   // the entry can be marked
    std::string name;         // the entry's shown name
    Location os_name;         // how the entry is reached
    bool this_pc = false;     // the tab's location is empty
    bool share_list = false;  // the tab lists an SMB server's shares
    bool server_url = false;  // the location is a server's URL
    bool inside_archive = false;
    bool sizes_running = false;  // the tab's folder sizes are being computed
};

std::vector<ContextMenuItem> file_context_menu_items(const FileMenuFacts& facts);
// Draws the rows; the C64 Ultimate section, when given, follows "Open".
void context_menu_items_show(const std::vector<ContextMenuItem>& items, std::vector<Command>& commands,
                             const UltimateSectionFacts* ultimate = nullptr);

// What decides the background menu's rows.
struct BackgroundMenuFacts {
    bool this_pc = false;
    bool share_list = false;
    bool sizes_running = false;
    bool has_selection = false;
    bool shows_hidden = false;
    bool sftp = false;
    bool blank_d64_here = false;  // the C64 section offers "Create blank D64…"
};

BackgroundMenuFacts background_menu_facts(const Panel& panel, const FolderChecks& checks);
std::vector<MenuRow> pane_background_rows(const BackgroundMenuFacts& facts);
// The background menu in its frame (it scrolls when taller than the window).
void background_menu_frame(Panel& panel, PaneOutput& out, const FolderChecks& checks);

// Whether every one of the seven widths is its default (exactly).
bool column_widths_are_default(std::span<const float, 7> widths);
void column_header_menu(PaneOutput& out, bool& columns_changed, unsigned side, std::span<float, 7> widths);

// Where a blank disk image can be made, as the application knows it.
FolderChecks app_folder_checks(const App& app);

// The menus of both panes, bound to the application.
PaneMenus pane_menus_for(App& app);

}  // namespace varnwick
