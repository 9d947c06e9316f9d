/*
 * Carries out the commands that move the cursor, change folders and marks, manage tabs and panes,
 * flip view settings and open windows. run_navigation_command takes the active tab once and
 * switches on the command id; short actions are done in the switch and longer ones in the helpers
 * above it. Changes to a tab stay in its Panel, while the hidden, dual and regex switches live in
 * app.settings and are saved as soon as they flip. Closing a tab may produce further commands,
 * which are queued in app.pending_commands rather than run on the spot.
 */
#include "app/commands/nav_commands.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/app_session.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/commands/file_commands.hpp"
#include "app/duplicates/duplicates_window.hpp"
#include "app/find/find_dialog.hpp"
#include "app/language.hpp"
#include "app/panes/tab_strip.hpp"
#include "app/quickview/quick_view.hpp"
#include "app/settings/settings_window.hpp"
#include "app/sidebar/favorite_actions.hpp"
#include "domain/remote.hpp"

namespace varnwick {
namespace {

// The sum is made in signed numbers so that a step above the first row becomes negative and can be
// cut to 0; unsigned arithmetic would wrap to a huge index. With 10 rows and the cursor on 8, a
// delta of 5 gives 13 and ends on 9, and a delta of -20 gives -12 and ends on 0. An empty list
// leaves the cursor alone.
void move_cursor(Panel& tab, std::int64_t delta) {
    const std::size_t n = tab.visible.size();
    if (n == 0) return;
    std::int64_t c = static_cast<std::int64_t>(tab.cursor) + delta;
    if (c < 0) c = 0;
    tab.cursor = std::min(static_cast<std::size_t>(c), n - 1);
    tab.scroll_to_cursor = true;
}

// The tab strip's own close: the same index rule, and the closed tab's server
// is released once nothing uses it any more.
void close_tab(App& app) {
    PaneState& pane = app.panes[app.active_side];
    TabRequests requests;
    requests.close = pane.current;
    PaneOutput out;
    tab_strip_apply(pane, requests, out);
    for (Command& c : out.commands) app.pending_commands.push_back(std::move(c));
}

void new_tab(AppPanes& app) {
    PaneState& pane = app.panes[app.active_side];
    // The duplicate is finished before the insert, which can move the tabs in memory. For the same
    // reason a Panel reference taken earlier, such as tab in run_navigation_command, must not be
    // used after this call.
    Panel copy = panel_duplicate(pane.tabs[pane.current]);
    pane.tabs.insert(pane.tabs.begin() + static_cast<std::ptrdiff_t>(pane.current) + 1, std::move(copy));
    // The new tab sits right after its source and becomes current: from tab 1 of 0 to 2, the copy
    // lands at 2, the old tab 2 moves to 3 and current becomes 2.
    pane.current += 1;
}

void edit_path(AppPanes& app) {
    Panel& tab = active_tab_mut(app);
    // The field starts with the display address of a server, or with the location itself when
    // there is no such address. The tab does not navigate yet; only the edit text changes.
    tab.path_edit = remote_display_url(tab.location).value_or(tab.location);
    tab.path_edit_focus = true;
}

void folder_sizes(App& app, bool all) {
    // A count of 0 means that no calculation was started, so the user gets a hint, not an error.
    if (panel_start_folder_sizes(active_tab_mut(app), all) == 0)
        show_toast(app.toast, std::string(tr("Select a folder to calculate its size")), false);
}

void toggle_hidden(App& app) {
    app.settings.show_hidden = !app.settings.show_hidden;
    // The flag has to be flipped first, because apply_view_flags takes only the app and finds the
    // new value in its settings.
    apply_view_flags(app);
    save_settings_or_toast(app);
    show_toast(app.toast,
               app.settings.show_hidden ? std::string(tr("Hidden files are shown"))
                                        : std::string(tr("Hidden files are not shown")),
               false);
}

// Marks nothing itself: the purpose carries whether the answer selects or deselects, so one dialog
// serves both commands.
void select_by_mask(App& app, bool select) {
    app.dialog = input_dialog_open(select ? std::string(tr("Select by mask")) : std::string(tr("Deselect by mask")),
                                   std::string(tr("* — any characters, ? — one character; separate masks with ;")),
                                   "*.*", SelectByMaskPurpose{select});
}

// Ctrl+D and the row menu: the folder under the cursor, else the current
// folder by its path, else (This PC) the current folder as the editor names it.
void add_favorite_at_cursor(App& app, const Panel& tab) {
    using K = FavoriteRequest::Kind;
    // The parent row counts as a folder too, but it is passed over; otherwise the folder above
    // would be added instead of the current one.
    const FileEntry* entry = tab.cursor_entry();
    if (entry && entry->is_dir && !entry->is_parent)
        favorite_edit_open(app, {K::AddPath, 0, 0, entry->os_name}, false);
    else if (!tab.location.empty())
        favorite_edit_open(app, {K::AddPath, 0, 0, tab.location}, false);
    else
        favorite_edit_open(app, {K::AddCurrentFolder, 0, 0, {}}, false);
}

void refresh(App& app) {
    app.drive_roots = app.services.provider->list_drives();
    probe_all_drives(app);
    refresh_all_tabs(app);
}

}  // namespace

// Each case returns true even when it had nothing to do, for example Navigate without a path, so
// true means "known here" and not "succeeded". False leaves the command to another handler.
bool run_navigation_command(App& app, const Command& command, WindowControl& window) {
    Panel& tab = active_tab_mut(app);
    switch (command.id()) {
        case CommandId::Navigate:
            if (command.path()) show_error_if_any(app.toast, panel_navigate(tab, *command.path(), true));
            return true;
        case CommandId::Back:
            show_error_if_any(app.toast, panel_back(tab));
            return true;
        case CommandId::Forward:
            show_error_if_any(app.toast, panel_forward(tab));
            return true;
        case CommandId::GoUp:
            show_error_if_any(app.toast, panel_go_up(tab));
            return true;
        case CommandId::MoveCursor:
            move_cursor(tab, command.delta().value_or(0));
            return true;
        case CommandId::CursorHome:
            set_cursor(tab, 0);
            return true;
        case CommandId::CursorEnd:
            // The largest possible index stands for the last row, so this relies on set_cursor to
            // limit it to the list.
            set_cursor(tab, std::numeric_limits<std::size_t>::max());
            return true;
        case CommandId::Mark:
            if (tab.cursor < tab.visible.size()) panel_toggle_selection(tab, tab.cursor);
            return true;
        case CommandId::MarkAndDown:
            // The mark is toggled before the move so that it falls on the row being left. On the
            // last row the cursor stays, and repeating the command turns that row's mark on and
            // off.
            if (tab.cursor < tab.visible.size()) panel_toggle_selection(tab, tab.cursor);
            move_cursor(tab, 1);
            return true;
        case CommandId::SelectAll:
            panel_select_all(tab);
            return true;
        case CommandId::InvertSelection:
            panel_invert_selection(tab);
            return true;
        case CommandId::ClearSelection:
            tab.selection.clear();
            return true;
        case CommandId::SelectByMask:
            select_by_mask(app, true);
            return true;
        case CommandId::DeselectByMask:
            select_by_mask(app, false);
            return true;
        case CommandId::NewTab:
            new_tab(app);
            return true;
        case CommandId::CloseTab:
            close_tab(app);
            return true;
        case CommandId::EditPath:
            edit_path(app);
            return true;
        case CommandId::OtherPane:
            // The sides are 0 and 1, so 1 minus the side gives the other one. While the quick view
            // is open the command is accepted but the active side stays.
            if (!app.quick_view) app.active_side = 1 - app.active_side;
            return true;
        case CommandId::OpenInNewTab:
            if (command.path()) open_or_focus_tab(app, *command.path());
            return true;
        case CommandId::OpenInOtherPane:
            if (command.path()) open_in_other_pane(app, command.side().value_or(0), *command.path());
            return true;
        case CommandId::FocusSearch:
            app.dialog = FilterDialog{true};
            return true;
        case CommandId::ClearFilter:
            tab.filter_text.clear();
            panel_refilter(tab);
            // A focused ImGui text field keeps its own copy of the text and could write the old
            // filter back, so the focus is dropped. The context is checked first because
            // ClearActiveID needs one.
            if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
            return true;
        case CommandId::ToggleQueue:
            app.queue_panel_open = !app.queue_panel_open;
            return true;
        case CommandId::ToggleHidden:
            toggle_hidden(app);
            return true;
        case CommandId::ToggleDual:
            app.settings.dual = !app.settings.dual;
            save_settings_or_toast(app);
            return true;
        case CommandId::ToggleRegex:
            app.settings.regex = !app.settings.regex;
            apply_view_flags(app);
            save_settings_or_toast(app);
            return true;
        case CommandId::ToggleThumbnails:
            tab.tiles_view = !tab.tiles_view;
            tab.scroll_to_cursor = true;
            return true;
        case CommandId::ToggleQuickView:
            if (app.quick_view) {
                app.quick_view.reset();
            } else {
                // The quick view takes the pane opposite the active one, and the side is stored
                // first because the new state is built from it.
                app.quick_view_side = 1 - app.active_side;
                app.quick_view = quick_view_state_new(app.repaint, app.quick_view_side);
            }
            return true;
        case CommandId::EditColumns:
            // Only sides 0 and 1 name a pane; a missing or larger side opens nothing.
            if (auto side = command.side(); side && *side <= 1) open_columns_dialog(app, *side, false);
            return true;
        case CommandId::Refresh:
            refresh(app);
            return true;
        case CommandId::CalculateFolderSizes:
            folder_sizes(app, false);
            return true;
        case CommandId::CalculateAllFolderSizes:
            folder_sizes(app, true);
            return true;
        case CommandId::CancelFolderSizes:
            folder_sizes_reset(tab.folder_sizes);
            return true;
        case CommandId::AddFavorite:
            // Without a path the cursor decides what is added. With one, the case falls through
            // and shares the code of the two commands below.
            if (!command.path()) {
                add_favorite_at_cursor(app, tab);
                return true;
            }
            [[fallthrough]];
        case CommandId::AddFavoritePath:
        case CommandId::AddFolderToFavorites:
            if (command.path())
                favorite_edit_open(app, {FavoriteRequest::Kind::AddPath, 0, 0, *command.path()}, false);
            else
                favorite_edit_open(app, {FavoriteRequest::Kind::AddCurrentFolder, 0, 0, {}}, false);
            return true;
        case CommandId::Help:
            app.dialog = HelpDialog{};
            return true;
        case CommandId::About:
            app.dialog = AboutDialog{};
            return true;
        case CommandId::Changelog:
            app.dialog = ChangelogDialog{};
            return true;
        case CommandId::OpenSettings:
            open_settings_dialog(app, SettingsSection::ViewAndFiles);
            return true;
        case CommandId::FindFiles:
            open_find_dialog(app);
            return true;
        case CommandId::FindDuplicates:
            open_duplicates_window(app);
            return true;
        case CommandId::Quit:
            app.close_requested = true;
            window.request_close();
            return true;
        default:
            return false;
    }
}

}  // namespace varnwick
