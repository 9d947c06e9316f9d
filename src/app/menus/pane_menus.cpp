/*
 * Decides which rows a pane's menus have and draws them. For the file menu and the background
 * menu, the panel and its surroundings are first reduced to a small struct of facts, from which a
 * separate function builds the rows to be drawn. Activated commands are appended to the pane's
 * output for later, while the sort submenu is handed the panel itself and a column reset changes
 * the widths at once. `pane_menus_for` binds the menus to the application by reference, so the
 * application must outlive the callbacks.
 */
#include "app/menus/pane_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/menus/popup_menus.hpp"
#include "app/menus/submenus.hpp"
#include "app/menus/ultimate_section.hpp"
#include "app/panes/pane_helpers.hpp"
#include "app/panes/pane_state.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/widgets/menu.hpp"
#include "domain/container_kind.hpp"

namespace varnwick {
namespace {

using I = IconKind;
using C = CommandId;

// A position past the end is cut to the end: position 10 in a list of 4 appends the item instead
// of forming an invalid iterator.
void insert_at(std::vector<ContextMenuItem>& items, std::size_t at, ContextMenuItem item) {
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(at, items.size())), std::move(item));
}

// A file the menu offers to extract: a ZIP by its extension, or a name the
// system archive library reads.
bool extractable_name(std::string_view name) {
    const auto kind = container_kind_of_name(name);
    if (!kind) return false;
    const ContainerKindInfo& info = container_kind_info(*kind);
    // Disk images are not offered, even if the system library could read them. ZIP is accepted by
    // itself, whatever the library flag says.
    return !info.disk_image && (*kind == ContainerKind::Zip || info.system_library);
}

// Commands that start a new group of the file menu: a separator is drawn above their row. The test
// goes by command, so the groups hold even when optional rows shift the positions.
bool separated(CommandId id) {
    return id == C::NewFolder || id == C::Delete || id == C::Zip || id == C::Mark || id == C::WindowsMenu;
}

FileMenuFacts file_menu_facts(const App& app, const FileEntry& entry, const Panel& panel, bool share_list) {
    FileMenuFacts f;
    f.folder = entry.is_dir;
    f.parent = entry.is_parent;
    f.selectable = !entry.not_selectable;
    f.name = entry.name;
    f.os_name = entry.os_name;
    const ClassifiedPlace place = app_place_of(app, panel.location);
    f.this_pc = place.where == PlaceClass::ThisPc;
    f.share_list = share_list;
    f.server_url = place.kind == LocationKind::Remote;
    f.inside_archive = place.in_container();
    f.sizes_running = panel.folder_sizes.running();
    return f;
}

}  // namespace

// Starts from a fixed list and adds rows in a set order, because the numeric positions below count
// on it: Open is at 0, View at 1, Edit at 2, Paste at 8 and Copy to other pane at 9. The branches
// for plain files and named folders exclude each other, and the ".." entry takes neither. Rows
// that do not apply are left out, not disabled.
std::vector<ContextMenuItem> file_context_menu_items(const FileMenuFacts& f) {
    const bool named_folder = f.folder && !f.parent;
    std::vector<ContextMenuItem> items{
        {std::string(tr("Open\tEnter")), I::ArrowRight, C::Open},
        {std::string(tr("View\tF3")), I::Eye, C::View},
        {std::string(tr("Edit\tF4")), I::Pencil, C::Edit},
        {std::string(tr("Built-in editor\tShift+F4")), I::Code, C::EditBuiltin},
        {std::string(tr("Rename\tF2")), I::Pencil, C::Rename},
        {std::string(tr("Multi-rename…\tCtrl+M")), I::Desktop, C::MultiRename},
        {std::string(tr("Copy\tCtrl+C")), I::Copy, C::CopyToClipboard},
        {std::string(tr("Cut\tCtrl+X")), I::Scissors, C::Cut},
        {std::string(tr("Paste\tCtrl+V")), I::Clipboard, C::Paste},
        {std::string(tr("Copy to other pane\tF5")), I::Copy, C::Copy},
        {std::string(tr("Move to other pane\tF6")), I::ArrowRight, C::Move},
        {std::string(tr("Add to ZIP archive…\tAlt+F5")), I::Archive, Command::zip(ArchiveFormat::Zip)},
        {std::string(tr("Convert images…\tCtrl+Shift+E")), I::Image, C::Convert},
        {named_folder ? std::string(tr("Add to favorites…\tCtrl+D"))
                      : std::string(tr("Add this folder to favorites…\tCtrl+D")),
         I::Star, C::AddFavorite},
        {std::string(tr("Move to Trash\tDel")), I::Trash, C::Delete},
        {std::string(tr("Delete permanently\tShift+Del")), I::Close, C::DeletePermanently},
        {std::string(tr("New folder\tF7")), I::NewFolder, C::NewFolder},
        {std::string(tr("New file\tF9")), I::Document, C::NewFile},
        {std::string(tr("Mark / unmark\tSpace")), I::Check, C::Mark},
        {std::string(tr("Mark all\tCtrl+A")), I::Check, C::SelectAll},
    };
    const bool plain_file = !f.folder && !f.parent;
    if (plain_file && f.selectable) {
        // Position 2 lies between View and Edit; everything from Edit on moves down by one.
        insert_at(items, 2,
                  {std::string(tr("Calculate SHA-256 HASH")), I::Code, Command::with_path(C::Checksum, f.os_name)});
    }
    if (!f.this_pc) {
        // Found by command, not by position, since the checksum row may have shifted it. It lies
        // behind position 10, so this insertion does not disturb the place of the extract row.
        auto new_file = std::find_if(items.begin(), items.end(),
                                     [](const ContextMenuItem& i) { return i.command.id() == C::NewFile; });
        if (new_file != items.end())
            items.insert(new_file + 1, {std::string(tr("New\t›")), I::Plus, C::WindowsNewMenu});
    }
    if (plain_file && extractable_name(f.name)) {
        // For a markable file the checksum row has moved Paste from 8 to 9, so position 10 puts
        // this row right after Paste and before Copy to other pane.
        insert_at(items, 10, {std::string(tr("Extract…\tAlt+F6")), I::Extract, C::Unzip});
    }
    if (named_folder && f.selectable) {
        insert_at(items, 1, {std::string(tr("Calculate folder size\tAlt+Enter")), I::Drive, C::CalculateFolderSizes});
    }
    items.push_back({std::string(tr("Sizes of all folders")), I::Drive, C::CalculateAllFolderSizes});
    if (f.sizes_running) {
        items.push_back({std::string(tr("Cancel size calculation")), I::Close, C::CancelFolderSizes});
    }
    if (!f.server_url && !f.inside_archive) {
        items.push_back({std::string(tr("Open with…")), I::Tiles, C::WindowsMenu});
    }
    items.push_back({std::string(tr("Properties\tCtrl+Alt+Enter")), I::Info, C::Properties});
    // Comes last so that the rows added on conditions above pass through it too.
    if (f.share_list) menu_items_reduce(items, f.parent, [](const ContextMenuItem& i) { return i.command; });
    return items;
}

void context_menu_items_show(const std::vector<ContextMenuItem>& items, std::vector<Command>& commands,
                             const UltimateSectionFacts* ultimate) {
    std::optional<Command> from_section;
    for (const ContextMenuItem& item : items) {
        const CommandId id = item.command.id();
        if (separated(id)) menu_separator();
        // The ZIP item only marks the place of a submenu: its own label and command are not used
        // here.
        if (id == C::Zip) {
            if (begin_submenu_row("archive-formats", I::Archive, tr("Create archive"))) {
                archive_format_submenu(commands);
                end_submenu_row();
            }
            continue;
        }
        const std::string_view text = item.label;
        const auto tab = text.find('\t');
        // "Rename\tF2" gives the label "Rename" and the fallback "F2"; "Open with…" has no TAB, so
        // `substr` keeps the whole text and the fallback stays empty.
        const std::string_view label = text.substr(0, tab);
        const std::string_view fallback = tab == std::string_view::npos ? std::string_view{} : text.substr(tab + 1);
        const bool danger = id == C::Delete || id == C::DeletePermanently;
        menu_command_item(commands, item.icon, label, fallback, true, danger, item.command);
        // The section hangs on the Open row, so a list without that row shows no section. Its
        // command is held back and appended behind those of the ordinary rows.
        if (id == C::Open && ultimate != nullptr) from_section = ultimate_file_menu(*ultimate);
    }
    if (from_section) commands.push_back(std::move(*from_section));
}

BackgroundMenuFacts background_menu_facts(const Panel& panel, const FolderChecks& checks) {
    BackgroundMenuFacts f;
    f.blank_d64_here = panel_is_local_or_ultimate_folder(panel, checks);
    const ClassifiedPlace place = classify_place(panel.location);
    f.this_pc = place.where == PlaceClass::ThisPc;
    f.share_list = place.where == PlaceClass::SmbServer;
    f.sizes_running = panel.folder_sizes.running();
    f.has_selection = !panel.selection.empty();
    f.shows_hidden = panel.show_hidden;
    f.sftp = place.kind == LocationKind::Remote && place.protocol == RemoteProtocol::Sftp;
    return f;
}

// Many rows are disabled here where the file menu would leave them out. With `this_pc` set, `real`
// is false: New folder, Paste and Folder properties are disabled while Find files stays enabled.
// In a share list Find files is disabled too and the connect row appears.
std::vector<MenuRow> pane_background_rows(const BackgroundMenuFacts& f) {
    const bool real = !f.this_pc && !f.share_list;
    std::vector<MenuRow> rows{
        command_row(I::NewFolder, tr("New folder"), "F7", C::NewFolder, real),
        command_row(I::Document, tr("New file"), "F9", C::NewFile, real),
    };
    // The C64 section has no file here, nor any device to send one to.
    UltimateSectionFacts ultimate;
    ultimate.folder_qualifies = f.blank_d64_here;
    for (MenuRow& row : ultimate_section_rows(ultimate)) rows.push_back(std::move(row));
    // A braced list can only be copied from, so a vector is filled first and its rows are then
    // moved out; the loop keeps that vector alive until it ends.
    for (MenuRow& row : std::vector<MenuRow>{
             command_row(I::Plus, tr("New"), "›", C::WindowsNewMenu, real),
             command_row(I::Clipboard, tr("Paste"), "Ctrl+V", C::Paste, real),
             separator_row(),
             command_row(I::Drive, tr("Sizes of all folders"), "", C::CalculateAllFolderSizes, real),
             command_row(I::Close, tr("Cancel size calculation"), "", C::CancelFolderSizes, f.sizes_running),
             separator_row(),
             command_row(I::Check, tr("Select all"), "Ctrl+A", C::SelectAll),
             command_row(I::Minus, tr("Clear selection"), "Esc", C::ClearSelection, f.has_selection),
             separator_row(),
             plain_row(MenuRowKind::SortSubmenu, I::None, tr("Sort")),
             command_row(I::Search, tr("Find files…"), "Alt+F7", C::FindFiles, !f.share_list),
         })
        rows.push_back(std::move(row));
    if (f.share_list) rows.push_back(command_row(I::Folder, tr("Connect to server…"), "Ctrl+K", C::Connect));
    rows.push_back(command_row(I::Refresh, tr("Refresh"), "Ctrl+R", C::Refresh));
    rows.push_back(
        command_row(I::Eye, f.shows_hidden ? tr("Don’t show hidden") : tr("Show hidden"), "F11", C::ToggleHidden));
    rows.push_back(separator_row());
    rows.push_back(command_row(I::Star, tr("Add this folder to favorites…"), "", C::AddFolderToFavorites));
    rows.push_back(command_row(I::Folder, tr("Open in file manager"), "", C::Explorer, !f.this_pc));
    rows.push_back(command_row(I::Pencil, tr("Enter path"), "Ctrl+L", C::EditPath));
    if (f.sftp) rows.push_back(command_row(I::Terminal, tr("SSH terminal"), "Ctrl+Shift+P", C::Terminal));
    rows.push_back(separator_row());
    rows.push_back(command_row(I::Tiles, tr("Open with…"), "", C::FolderWindowsMenu, real));
    rows.push_back(command_row(I::Info, tr("Folder properties"), "", C::FolderProperties, real));
    return rows;
}

void background_menu_frame(Panel& panel, PaneOutput& out, const FolderChecks& checks) {
    MenuStyle style(260.0f);
    const std::vector<MenuRow> rows = pane_background_rows(background_menu_facts(panel, checks));
    menu_frame([&] {
        menu_rows_show(rows, out.commands, [&](const MenuRow& row) {
            // Only the sort submenu is handled here; any other kind passed on by `menu_rows_show`
            // draws nothing.
            if (row.kind != MenuRowKind::SortSubmenu) return;
            if (begin_submenu_row("sort", row.icon, row.label)) {
                sort_submenu(panel);
                end_submenu_row();
            }
        });
    });
}

bool column_widths_are_default(std::span<const float, 7> widths) {
    // NaN compares unequal, so a width that is not a number counts as changed.
    return std::equal(widths.begin(), widths.end(), default_column_widths.begin());
}

// Configuring is put off as a command for the given side, while the reset writes through `widths`
// into the caller's storage at once. `columns_changed` is only ever set to true, so the caller has
// to clear it beforehand.
void column_header_menu(PaneOutput& out, bool& columns_changed, unsigned side, std::span<float, 7> widths) {
    MenuStyle style(280.0f);
    if (menu_item(I::Desktop, tr("Configure columns…"), "", true, MenuItemKind::Normal).clicked) {
        out.commands.push_back(Command::edit_columns(side));
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (menu_item(I::None, tr("Reset column widths"), "", !column_widths_are_default(widths), MenuItemKind::Normal)
            .clicked) {
        std::copy(default_column_widths.begin(), default_column_widths.end(), widths.begin());
        columns_changed = true;
        ImGui::CloseCurrentPopup();
    }
}

// Both checks hold a reference to `app` and read it when they are called, so they see its current
// state but must not outlive it.
FolderChecks app_folder_checks(const App& app) {
    FolderChecks checks;
    checks.inside_archive = [&app](const Location& l) { return container_split(app, l).has_value(); };
    checks.ftp_has_ultimate = [&app](const RemoteServer& s) { return ultimate_device_of(app, s) != nullptr; };
    return checks;
}

PaneMenus pane_menus_for(App& app) {
    PaneMenus menus;
    menus.tab_menu = [](TabMenuRecord& record) { tab_context_menu(record); };
    menus.background_menu = [&app](Panel& panel, PaneOutput& out) {
        background_menu_frame(panel, out, app_folder_checks(app));
    };
    menus.file_menu = [&app](const FileEntry& entry, Panel& panel, bool share_list, PaneOutput& out) {
        MenuStyle style(280.0f);
        const std::vector<ContextMenuItem> items =
            file_context_menu_items(file_menu_facts(app, entry, panel, share_list));
        const std::vector<UltimateDevice> devices = ultimate_menu_devices(app);
        UltimateSectionFacts ultimate = ultimate_section_facts(panel, &entry, devices, app_folder_checks(app));
        if (ultimate.item) {
            // The entry is the menu's copy of the row: its row is found by name.
            for (std::size_t i = 0; i < panel.entries.size(); ++i) {
                if (panel.entries[i].os_name != entry.os_name) continue;
                // The set is collected only when the menu's own row is part of the selection: with
                // rows 3 and 5 marked, a menu on row 5 collects it and one on row 7 does not.
                if (panel.selection.contains(i)) ultimate.disk_set = collect_disk_set_images(panel);
                break;
            }
        }
        menu_frame([&] { context_menu_items_show(items, out.commands, share_list ? nullptr : &ultimate); });
    };
    menus.ultimate_pane_menu = [&app](const ImRect& area, const RemoteServer& server) -> std::optional<PaneMenuAction> {
        const UltimateEndpoint* device = ultimate_device_of(app, server);
        // Without a known device for this server nothing is drawn and no action is returned.
        if (device == nullptr) return std::nullopt;
        return pane_menu_show(app, area, *device);
    };
    menus.column_header_menu = [](PaneOutput& out, bool& changed, unsigned side, std::span<float, 7> widths) {
        column_header_menu(out, changed, side, widths);
    };
    return menus;
}

}  // namespace varnwick
