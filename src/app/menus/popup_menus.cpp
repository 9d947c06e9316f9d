/*
 * Builds and shows the context menus of tabs, drives, favourites and found items. Each menu is a
 * pair of functions: one turns plain values into a list of rows, the other sets the style and
 * hands those rows to menu_rows_show. A chosen answer row comes back as a small number, which the
 * show function writes into the caller's record, request or slot. Command rows carry a finished
 * command and go into the command list passed in, while the drive menu collects its choice in a
 * single slot. Nothing is carried out here; the caller acts on what was left behind.
 */
#include "app/menus/popup_menus.hpp"

#include "app/connect/location_texts.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/menus/menubar.hpp"
#include "app/panes/pane_state.hpp"
#include "app/widgets/menu.hpp"
#include "domain/place.hpp"

namespace varnwick {
namespace {

using I = IconKind;
using C = CommandId;

// The favourite rows answer with these codes (0 is no answer).
std::uint8_t code(FavoriteRequest::Kind kind) { return static_cast<std::uint8_t>(static_cast<int>(kind) + 1); }
// Undoes code(): the kind with value 0 travels as 1 and comes back as 0. Pass only a real answer,
// since 0 would turn into a kind of -1.
FavoriteRequest::Kind favorite_kind(std::uint8_t code) { return static_cast<FavoriteRequest::Kind>(code - 1); }

}  // namespace

// Mixes two sorts of rows: opening in the other pane and disconnecting are commands that carry the
// location, while duplicating and closing are answers that tab_context_menu turns into an index.
std::vector<MenuRow> tab_menu_rows(unsigned side, const Location& location, std::size_t tab_count) {
    std::vector<MenuRow> rows{
        command_row(I::Desktop, side == 0 ? tr("Open in right pane") : tr("Open in left pane"), "",
                    Command::open_in_other_pane(side, location)),
        answer_row(I::Plus, tr("Duplicate tab"), kTabDuplicate),
    };
    // The disconnect row brings its own separator, so a tab without a server goes from "Duplicate
    // tab" to "Close tab" with just one line between them.
    if (auto server = location_server(location)) {
        const bool mtp = place_classes(location).where == PlaceClass::MtpDevice;
        const std::string label = mtp ? trf("Disconnect {}", server->host) : trf("Disconnect from {}", server->host);
        rows.push_back(separator_row());
        rows.push_back(
            command_row(I::Extract, label, "", Command::with_path(C::DisconnectServer, location), true, true));
    }
    rows.push_back(separator_row());
    // Closing can be chosen from two tabs on, so this menu cannot take away a pane's last tab.
    MenuRow close = answer_row(I::Close, tr("Close tab"), kTabClose, tab_count >= 2, "Ctrl+W");
    // Ties the shortcut hint to the CloseTab command, although the row itself still answers with
    // kTabClose.
    close.hint_of = Command(C::CloseTab);
    rows.push_back(std::move(close));
    return rows;
}

// Leaves the outcome in the record: command rows append to record.commands, the two answers store
// the tab's index. record.index must be a valid position in record.tabs, because it is used
// unchecked for the heading.
void tab_context_menu(TabMenuRecord& record) {
    MenuStyle style(260.0f);
    menu_section_label(word(panel_title(record.tabs[record.index])));
    const auto answer = menu_rows_show(tab_menu_rows(record.side, record.location, record.tab_count), record.commands);
    if (answer == kTabDuplicate) {
        // Duplicating also asks for the clicked tab to become current; closing leaves make_current
        // alone.
        record.make_current = record.index;
        record.duplicate = record.index;
    } else if (answer == kTabClose) {
        record.close = record.index;
    }
}

std::vector<MenuRow> drive_menu_rows(const Location& location, bool can_eject) {
    std::vector<MenuRow> rows{
        choice_row(I::ArrowRight, tr("Open"), Command::with_path(C::Navigate, location)),
        choice_row(I::Plus, tr("Open in new tab"), Command::with_path(C::OpenInNewTab, location)),
        choice_row(I::Star, tr("Add to favorites…"), Command::with_path(C::AddFavoritePath, location)),
        separator_row(),
    };
    if (can_eject) rows.push_back(choice_row(I::Extract, tr("Eject"), Command::with_path(C::Eject, location)));
    rows.push_back(choice_row(I::Tiles, tr("Open with…"), Command::with_path(C::PlaceWindowsMenu, location)));
    rows.push_back(choice_row(I::Info, tr("Properties"), Command::with_path(C::PlaceProperties, location)));
    return rows;
}

void drive_context_menu(std::string_view title, Command& slot, const Location& location, bool can_eject) {
    MenuStyle style(250.0f);
    menu_section_label(title);
    // menu_rows_show needs a command list, but the rows here are choice rows, whose command
    // arrives through the slot given as the last argument.
    std::vector<Command> unused;
    menu_rows_show(drive_menu_rows(location, can_eject), unused, {}, &slot);
}

// Index and count decide which way the favourite may move. With three favourites, index 0 can go
// down only (0 + 1 < 3), index 2 up only (2 + 1 is not below 3), and a lone favourite can do
// neither. Writing index + 1 < count also avoids subtracting from an unsigned count of zero.
std::vector<MenuRow> favorite_menu_rows(const Place& place, std::size_t index, std::size_t count) {
    using K = FavoriteRequest::Kind;
    std::vector<MenuRow> rows{
        answer_row(I::Pencil, tr("Edit name and icon…"), code(K::EditExisting)),
        answer_row(I::ArrowUp, tr("Move up"), code(K::MoveUp), index > 0),
        answer_row(I::ArrowDown, tr("Move down"), code(K::MoveDown), index + 1 < count),
    };
    // The desktop's menu and properties reach local, SMB and device folders;
    // FTP, FTPS and SFTP servers have neither.
    const PlaceClass where = place_classes(place.path).where;
    // A favourite with an empty path has no folder to open or describe, so it keeps just the edit,
    // move and remove rows.
    if (!place.path.empty() && where != PlaceClass::FtpServer && where != PlaceClass::SftpServer) {
        rows.push_back(separator_row());
        rows.push_back(
            command_row(I::Tiles, tr("Open with…"), "", Command::with_path(C::PlaceWindowsMenu, place.path)));
        rows.push_back(command_row(I::Info, tr("Properties"), "", Command::with_path(C::PlaceProperties, place.path)));
    }
    rows.push_back(separator_row());
    rows.push_back(answer_row(I::Trash, tr("Remove from favorites"), code(K::Remove), true, "", true));
    return rows;
}

// Assigns the request only when an answer row was chosen and leaves it as it was otherwise. The
// two desktop rows bypass it and go to `pending` as commands.
void favorite_context_menu(const Place& place, std::optional<FavoriteRequest>& request, std::size_t index,
                           std::size_t count, std::vector<Command>& pending) {
    MenuStyle style(240.0f);
    menu_section_label(place.name);
    if (auto answer = menu_rows_show(favorite_menu_rows(place, index, count), pending))
        request = FavoriteRequest{favorite_kind(*answer), index, 0, {}};
}

std::vector<MenuRow> find_result_menu_rows(bool folder, bool inside_archive) {
    // View and Edit need a file outside an archive. For a folder or an archive member both rows
    // stay in the list but are turned off, so the menu keeps its shape.
    const bool file_content = !folder && !inside_archive;
    return {
        answer_row(I::ArrowRight, tr("Go to file"), find_row_action::go_to, true, "Enter"),
        answer_row(I::Eye, tr("View"), find_row_action::view, file_content, "F3"),
        answer_row(I::Pencil, trc("popup_menus", "Edit"), find_row_action::edit, file_content, "F4"),
        answer_row(I::Document, tr("Open"), find_row_action::open),
        answer_row(I::Copy, tr("Copy path"), find_row_action::copy_path),
    };
}

// Writes both outputs together or neither, so a filled row slot tells the caller that `action` is
// valid too. The rows already answer with find_row_action values, so the number is passed on
// unchanged.
void find_result_context_menu(bool folder, bool inside_archive, std::optional<std::size_t>& row_slot, std::size_t row,
                              std::uint8_t& action) {
    MenuStyle style(260.0f);
    std::vector<Command> unused;
    if (auto answer = menu_rows_show(find_result_menu_rows(folder, inside_archive), unused)) {
        row_slot = row;
        action = *answer;
    }
}

}  // namespace varnwick
