/*
 * Turns a snapshot of the active tab and the application into the rows of the bar's menus, then
 * draws one menu and collects what was picked in it. The row builders only read their
 * `MenuBarContext`, so equal facts give equal enabled states and check marks. `main_menus` ties
 * each builder to a title and a width, and `main_menu_body` calls the builder of the menu it is
 * given. Nothing is executed here: a picked row leaves a command, a flag or a sort request in
 * `MenuBarOutput` for the caller.
 */
#include "app/menus/main_menus.hpp"

#include <imgui.h>

#include <array>

#include "app/language.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/menus/submenus.hpp"
#include "app/widgets/menu.hpp"

namespace varnwick {
namespace {

using I = IconKind;
using C = CommandId;

// The state of a switch takes the place of the row's icon, so a row that uses this cannot show a
// picture of its own.
IconKind check_mark(bool on) { return on ? I::Check : I::None; }

MenuRow regex_row(bool on) {
    MenuRow row = plain_row(MenuRowKind::FlipRegex, check_mark(on), tr("Regular expressions"), "Alt+R");
    // A plain row carries no command to run, so the command is named here for the hint alone;
    // activating the row goes through its `FlipRegex` kind in `main_menu_body`.
    row.hint_of = Command(C::ToggleRegex);
    return row;
}

}  // namespace

// Rows that cannot apply are disabled, not left out, so the menu keeps its length and order.
// `item` gates what acts on the entry under the cursor, `targets` what acts on everything the tab
// has to work on. Properties accepts either an entry or a folder: it is disabled only in This PC
// with the cursor on no item.
std::vector<MenuRow> file_menu_rows(const MenuBarContext& c) {
    const bool item = c.cursor_on_item;
    const bool targets = c.has_targets;
    return {
        command_row(I::Folder, tr("Open"), "Enter", C::Open, item),
        command_row(I::Eye, tr("View"), "F3", C::View, item),
        command_row(I::Pencil, tr("Edit in external editor"), "F4", C::Edit, item),
        command_row(I::None, tr("Edit in built-in editor"), "Shift+F4", C::EditBuiltin, item),
        separator_row(),
        command_row(I::NewFolder, tr("New folder"), "F7", C::NewFolder, c.real_folder),
        command_row(I::Document, tr("New file"), "F9", C::NewFile, c.real_folder),
        command_row(I::Drive, tr("Create blank D64…"), "", C::CreateBlankD64, c.local_or_ultimate_folder),
        separator_row(),
        command_row(I::None, tr("Rename"), "F2", C::Rename, item),
        command_row(I::None, tr("Multi-rename…"), "Ctrl+M", C::MultiRename, targets),
        separator_row(),
        command_row(I::Copy, tr("Copy to other pane…"), "F5", C::Copy, targets),
        command_row(I::ArrowRight, tr("Move to other pane…"), "F6", C::Move, targets),
        separator_row(),
        command_row(I::Archive, tr("Create ZIP archive…"), "Alt+F5", Command::zip(ArchiveFormat::Zip), targets),
        command_row(I::Image, tr("Convert images…"), "Ctrl+Shift+E", C::Convert, targets),
        command_row(I::Extract, tr("Extract archive…"), "Alt+F6", C::Unzip, targets),
        separator_row(),
        command_row(I::Trash, tr("Move to Trash"), "F8 / Del", C::Delete, targets, true),
        command_row(I::None, tr("Delete permanently"), "Shift+Del", C::DeletePermanently, targets, true),
        separator_row(),
        command_row(I::None, tr("Open in file manager"), "", C::Explorer, !c.this_pc),
        command_row(I::Info, tr("Properties"), "Ctrl+Alt+Enter", C::Properties, c.cursor_on_item || !c.this_pc),
        separator_row(),
        command_row(I::Close, tr("Exit"), "F10", C::Quit),
    };
}

// Paste depends on the folder alone, since the context says nothing about what the clipboard
// holds. Match case and the regex row are plain rows that come back as flip flags and not as
// commands.
std::vector<MenuRow> edit_menu_rows(const MenuBarContext& c) {
    return {
        command_row(I::None, tr("Undo"), "Ctrl+Z", C::Undo, c.can_undo),
        separator_row(),
        command_row(I::Copy, tr("Copy"), "Ctrl+C", C::CopyToClipboard, c.has_targets),
        command_row(I::Scissors, tr("Cut"), "Ctrl+X", C::Cut, c.has_targets),
        command_row(I::Clipboard, tr("Paste"), "Ctrl+V", C::Paste, c.real_folder),
        separator_row(),
        command_row(I::None, tr("Mark"), "Space", C::Mark, c.cursor_on_item),
        command_row(I::None, tr("Mark and move down"), "Insert", C::MarkAndDown, c.cursor_on_item),
        command_row(I::Check, tr("Select all"), "Ctrl+A", C::SelectAll),
        command_row(I::Minus, tr("Clear selection"), "Esc", C::ClearSelection, c.has_selection),
        separator_row(),
        command_row(I::Check, tr("Select by mask…"), "Ctrl+S", C::SelectByMask),
        command_row(I::Minus, tr("Deselect by mask…"), "Ctrl+Shift+S", C::DeselectByMask),
        command_row(I::None, tr("Invert selection"), "Ctrl+Shift+I", C::InvertSelection),
        separator_row(),
        command_row(I::Search, tr("Search by name…"), "Ctrl+F", C::FocusSearch),
        plain_row(MenuRowKind::FlipCase, check_mark(c.case_sensitive), tr("Match case")),
        // The row flips the setting itself, as the command of the same name
        // does: its hint is that command's chord.
        regex_row(c.regex),
        command_row(I::Search, tr("Find files…"), "Alt+F7", C::FindFiles, !c.smb_share_list),
    };
}

// The first five rows are switches whose check marks come from the context, so a mark changes only
// once the caller passes a context with the new state. Sort has no command: its kind makes
// `main_menu_body` open a submenu in its place.
std::vector<MenuRow> view_menu_rows(const MenuBarContext& c) {
    return {
        command_row(check_mark(c.dual), tr("Two panes"), "F12", C::ToggleDual),
        command_row(check_mark(c.thumbnails), tr("Thumbnail View"), "Ctrl+Shift+T", C::ToggleThumbnails),
        command_row(check_mark(c.quick_view_on), tr("Quick view"), "Ctrl+Q", C::ToggleQuickView),
        command_row(check_mark(c.show_hidden), tr("Hidden files"), "F11", C::ToggleHidden),
        command_row(check_mark(c.queue_shown), tr("Operation queue"), "Ctrl+J", C::ToggleQueue),
        separator_row(),
        plain_row(MenuRowKind::SortSubmenu, I::None, tr("Sort")),
        separator_row(),
        command_row(I::Drive, tr("Size of selected folders"), "Alt+Enter", C::CalculateFolderSizes, c.real_folder),
        command_row(I::None, tr("Sizes of all folders"), "", C::CalculateAllFolderSizes, c.real_folder),
        command_row(I::None, tr("Cancel size calculation"), "", C::CancelFolderSizes, c.has_folder_sizes),
        separator_row(),
        command_row(I::Refresh, tr("Refresh"), "Ctrl+R", C::Refresh),
    };
}

// The last tab cannot be closed from here: with `tab_count` 1 the Close tab row is disabled, with
// 2 it is enabled.
std::vector<MenuRow> go_menu_rows(const MenuBarContext& c) {
    return {
        command_row(I::ArrowLeft, tr("Back"), "Alt+←", C::Back, c.can_back),
        command_row(I::ArrowRight, tr("Forward"), "Alt+→", C::Forward, c.can_forward),
        command_row(I::ArrowUp, tr("Parent folder"), "Backspace", C::GoUp, c.has_parent),
        command_row(I::Pencil, tr("Enter path"), "Ctrl+L", C::EditPath),
        separator_row(),
        command_row(I::Desktop, tr("Other pane"), "Tab", C::OtherPane, c.dual),
        command_row(I::Plus, tr("New tab"), "Ctrl+T", C::NewTab),
        command_row(I::Close, tr("Close tab"), "Ctrl+W", C::CloseTab, c.tab_count >= 2),
        separator_row(),
        command_row(I::Star, tr("Add to favorites"), "Ctrl+D", C::AddFavorite),
    };
}

std::vector<MenuRow> tools_menu_rows(const MenuBarContext& c) {
    std::vector<MenuRow> rows{
        command_row(I::Cloud, tr("Connect to a server…"), "Ctrl+K", C::Connect),
        command_row(I::None, tr("Disconnect from server"), "", C::Disconnect, c.on_server),
        command_row(I::Drive, "C64 Ultimate…", "", Command::ultimate_dialog(std::nullopt)),
    };
    // The optional must be tested before the row is built, because both the command and the
    // enabled flag dereference it. Without a set the first group has three rows; an empty set
    // already makes it four.
    if (c.disk_set) {
        rows.push_back(command_row(I::Drive, tr("Create disk set…"), "", Command::create_disk_set(*c.disk_set),
                                   !c.disk_set->empty()));
    }
    rows.push_back(separator_row());
    // Both branches send the same command and differ in label, icon and condition. On a server
    // that is not SFTP the second row still appears, but disabled, because `on_server` is true.
    if (c.is_sftp) {
        rows.push_back(command_row(I::Terminal, tr("SSH terminal (ssh)"), "Ctrl+Shift+P", C::Terminal));
    } else {
        rows.push_back(
            command_row(I::None, tr("Open terminal here"), "Ctrl+Shift+P", C::Terminal, !c.on_server && c.real_folder));
    }
    rows.push_back(separator_row());
    // Find files is also in the Edit menu and the operation queue in the View menu; a change to
    // the condition or chord of one belongs in its twin too.
    rows.push_back(command_row(I::Search, tr("Find files…"), "Alt+F7", C::FindFiles, !c.smb_share_list));
    rows.push_back(command_row(I::Copy, tr("Find duplicate photos and videos…"), "", C::FindDuplicates));
    rows.push_back(command_row(I::Download, tr("Operation queue"), "Ctrl+J", C::ToggleQueue));
    rows.push_back(separator_row());
    rows.push_back(command_row(I::Gear, tr("Settings…"), "", C::OpenSettings));
    return rows;
}

std::vector<MenuRow> help_menu_rows(const MenuBarContext& c) {
    return {
        command_row(I::Help, tr("Keyboard shortcuts"), "F1", C::Help),
        separator_row(),
        plain_row(MenuRowKind::CheckUpdates, I::Refresh, tr("Check for updates…"), "", c.update_idle),
        command_row(I::Book, tr("Changelog"), "", C::Changelog),
        command_row(I::Face, tr("About Varnwick"), "", C::About),
    };
}

std::span<const MainMenu> main_menus() {
    // Static because the returned span points into the array and must outlive the call. The size
    // has to match the entries: a missing one would leave a null `rows`, which `main_menu_body`
    // calls without a check.
    static constexpr std::array<MainMenu, 6> kMenus{{
        {text_key("File"), 300.0f, &file_menu_rows},
        {text_keyc("main_menus", "Edit"), 260.0f, &edit_menu_rows},
        {text_keyc("main_menus", "View"), 270.0f, &view_menu_rows},
        {text_key("Go"), 250.0f, &go_menu_rows},
        {text_keyc("main_menus", "Tools"), 280.0f, &tools_menu_rows},
        {text_key("Help"), 230.0f, &help_menu_rows},
    }};
    return kMenus;
}

// Call it inside the menu's open popup, as a picked row closes the current popup. `out` is only
// added to, never reset, so it has to start fresh each frame or an old flip would be asked for
// again.
void main_menu_body(const MainMenu& menu, const MenuBarContext& context, MenuBarOutput& out) {
    MenuStyle style(menu.min_width);
    const std::vector<MenuRow> rows = menu.rows(context);
    // The content runs once per call, scrolled or not, so one click is handled once. The height is
    // measured again each frame, so menus whose row count varies, such as Tools, need no extra
    // care.
    menu_frame([&] {
        menu_rows_show(rows, out.commands, [&](const MenuRow& row) {
            if (row.kind == MenuRowKind::SortSubmenu) {
                // The fixed id keeps the submenu's identity apart from the translated label.
                // `end_submenu_row` may be called only when this gave true.
                if (begin_submenu_row("sort", row.icon, row.label)) {
                    sort_request_submenu(context.sort_key, context.ascending, out.sort_request);
                    end_submenu_row();
                }
                // Leaves before `menu_item`, which would draw the Sort row a second time as an
                // ordinary entry.
                return;
            }
            if (!menu_item(row.icon, row.label, menu_row_hint(row), row.enabled, MenuItemKind::Normal).clicked) return;
            // The flags ask for a change and do not carry the new value: with `case_sensitive`
            // true, a click still sets `flip_case` to true, and the owner of the setting turns it
            // off.
            if (row.kind == MenuRowKind::FlipCase) out.flip_case = true;
            if (row.kind == MenuRowKind::FlipRegex) out.flip_regex = true;
            if (row.kind == MenuRowKind::CheckUpdates) out.check_updates = true;
            ImGui::CloseCurrentPopup();
        });
    });
}

}  // namespace varnwick
