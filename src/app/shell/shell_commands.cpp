/*
 * Handles one group of commands by passing the chosen items or the active folder to the desktop, a
 * terminal, a menu or the properties view. run_shell_command works out the folder and its place;
 * the helpers above it gather the items and turn a failed open into a toast. Its result says only
 * whether the command belongs to this group, not whether it worked. The menus and the view opened
 * here are drawn by shell_views_frame.
 */
#include "app/shell/shell_commands.hpp"

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/shell/properties_view.hpp"
#include "app/shell/shell_menu.hpp"
#include "app/shell/shell_new_menu.hpp"
#include "infra/open_items.hpp"
#include "platform/desktop_open.hpp"

namespace varnwick {
namespace {

// The targets, else the drive row under the cursor (drive rows cannot be
// marked).
std::vector<std::string> chosen_items(const AppPanes& app) {
    const Panel& tab = active_tab(app);
    std::vector<std::string> items = panel_targets(tab);
    if (items.empty()) {
        const FileEntry* entry = tab.cursor_entry();
        // The parent row is left out, so with the cursor on it and no targets the list stays empty
        // and the caller decides what to use instead.
        if (entry && entry->not_selectable && !entry->is_parent) items.push_back(entry->os_name);
    }
    return items;
}

void show_properties(App& app, std::vector<std::string> items) {
    if (items.empty()) return;
    // The places of the items are checked before anything opens: one item inside a container
    // refuses the whole request.
    for (const auto& p : items) {
        if (app_place_of(app, p).in_container()) {
            show_toast(app.toast, std::string(tr("Press F5 to extract the file before opening its properties.")), true);
            return;
        }
    }
    if (auto opened = properties_view_open(app, items); !opened)
        show_toast(app.toast, properties_error_text(word(opened.error().message)), true);
}

void show_menu(App& app, ShellMenuState state) {
    if (auto opened = shell_menu_open(app, std::move(state)); !opened)
        show_toast(app.toast, shell_menu_error_text(word(opened.error().message)), true);
}

}  // namespace

bool run_shell_command(App& app, const Command& command) {
    const std::string folder = active_folder(app);
    const bool this_pc = app_place_of(app, folder).where == PlaceClass::ThisPc;
    switch (command.id()) {
        case CommandId::Explorer:
            if (this_pc) return true;
            if (auto s = platform::desktop_open(folder); !s)
                show_toast(app.toast, trf("Failed to open file manager: {}", word(s.error().message)), true);
            return true;
        case CommandId::Terminal:
            // Server folders were given their SSH terminal before this; inside
            // an archive or disk image the terminal opens where it lies.
            if (this_pc) return true;
            if (auto s = fsops_open_terminal_here(folder); !s) show_toast(app.toast, word(s.error().message), true);
            return true;
        case CommandId::Properties:
        case CommandId::FolderProperties: {
            std::vector<std::string> items;
            if (command.id() == CommandId::Properties) items = chosen_items(app);
            // FolderProperties comes here with an empty list and so takes the active folder, as
            // does Properties when nothing is chosen. On ThisPc the list stays empty and
            // show_properties does nothing.
            if (items.empty() && !this_pc) items.push_back(folder);
            show_properties(app, std::move(items));
            return true;
        }
        case CommandId::PlaceProperties:
            if (command.path()) show_properties(app, {*command.path()});
            return true;
        case CommandId::WindowsMenu:
        case CommandId::FolderWindowsMenu: {
            std::vector<std::string> items;
            if (command.id() == CommandId::WindowsMenu) items = chosen_items(app);
            // Drives chosen on ThisPc go on to the menu; only an empty choice stops here, as there
            // is no folder background to show a menu for.
            if (items.empty() && this_pc) return true;
            show_menu(app, shell_menu_state(items, folder, false));
            return true;
        }
        case CommandId::PlaceWindowsMenu:
            if (command.path()) {
                ShellMenuState state;
                state.items = {*command.path()};
                state.folder = *command.path();
                // This flag leaves out the Rename row and makes a finished action probe the drives
                // instead of refreshing tabs.
                state.place = true;
                show_menu(app, std::move(state));
            }
            return true;
        case CommandId::WindowsNewMenu:
            if (this_pc) return true;
            if (auto opened = shell_new_menu_open(app, folder); !opened) {
                show_toast(app.toast, trf("Could not create file: {}", word(opened.error().message)), true);
                refresh_tabs_showing(app, {folder});
            }
            return true;
        default:
            return false;
    }
}

void shell_views_frame(App& app) {
    // The menu runs before the properties view, so a view opened by the menu's answer is drawn in
    // the same frame.
    shell_menu_frame(app);
    shell_new_menu_frame(app);
    properties_view_frame(app);
}

}  // namespace varnwick
