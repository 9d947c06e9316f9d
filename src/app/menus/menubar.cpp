/*
 * Draws the menu bar and turns what its menus report into changes of the application. A frame goes
 * through it in two steps: `menubar_show` draws the menus and collects their answers, and
 * `menubar_apply` acts on them afterwards, so the answers do not change the state the menus read
 * while they are being drawn. The bar shares `app.menu_keys` with the keyboard step: requests to
 * open or close are read from it, and the open menu is written back.
 */
#include "app/menus/menubar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <utility>
#include <variant>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/app_session.hpp"
#include "app/app_update_check.hpp"
#include "app/commands/file_commands.hpp"
#include "app/connect/location_texts.hpp"
#include "app/language.hpp"
#include "app/menubar_style.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/menus/submenus.hpp"
#include "app/panes/pane_helpers.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/widget_memory.hpp"

namespace varnwick {

MenuBarContext menubar_context(const App& app) {
    const Panel& tab = active_tab(app);
    const Location& where = tab.location;
    MenuBarContext c;
    const FileEntry* entry = tab.cursor_entry();
    // The parent entry can be under the cursor but is not an item to act on; with no entry the
    // pointer is null.
    c.cursor_on_item = entry != nullptr && !entry->is_parent;
    const ClassifiedPlace place = app_place_of(app, where);
    c.this_pc = place.where == PlaceClass::ThisPc;
    c.smb_share_list = place.where == PlaceClass::SmbServer;
    c.real_folder = !c.this_pc && !c.smb_share_list;
    c.has_targets = !panel_targets(tab).empty();
    c.can_undo = !std::holds_alternative<std::monostate>(app.undo);
    c.has_selection = !tab.selection.empty();
    c.case_sensitive = app.settings.case_sensitive;
    c.regex = app.settings.regex;
    c.dual = app.settings.dual;
    c.thumbnails = tab.tiles_view;
    c.quick_view_on = app.quick_view != nullptr;
    c.show_hidden = app.settings.show_hidden;
    c.queue_shown = app.queue_panel_open;
    c.sort_key = tab.sort_key;
    c.ascending = tab.sort_ascending;
    // A calculation that has not answered yet can be cancelled too.
    c.has_folder_sizes = !tab.folder_sizes.cache.empty() || tab.folder_sizes.running();
    c.can_back = !tab.back.empty();
    c.can_forward = !tab.forward.empty();
    c.has_parent = location_parent(where).has_value();
    c.tab_count = app.panes[app.active_side].tabs.size();
    const auto server = location_server(where);
    // A device reached over MTP has a server record too, but does not count as a server here.
    c.on_server = server && server->protocol != RemoteProtocol::Mtp;
    c.is_sftp = place.kind == LocationKind::Remote && place.protocol == RemoteProtocol::Sftp;
    c.update_idle = update_check_idle(app);
    c.local_or_ultimate_folder = panel_is_local_or_ultimate_folder(tab, app_folder_checks(app));
    // Offered only in a folder of a connected device; enabled once the
    // selection makes a set.
    if (place.kind == LocationKind::Remote && server && ultimate_device_of(app, *server))
        c.disk_set = collect_disk_set_images(tab).value_or(std::vector<Location>{});
    return c;
}

void menubar_show(App& app, float height, MenuBarOutput& out) {
    MenuKeyboard& keys = app.menu_keys;
    int open_now = -1;
    if (menu_keyboard_close(keys)) {
        // Menus were closed in this frame, so a pending open request is kept and another frame is
        // asked for; otherwise it could wait until some other event causes a redraw.
        if (keys.open_request >= 0) request_frame();
    } else {
        // Taking the request resets it to -1, so that the menu is opened once and not again in
        // every later frame.
        open_now = std::exchange(keys.open_request, -1);
    }
    keys.open_menu = -1;
    const std::span<const MainMenu> menus = main_menus();
    keys.menu_count = static_cast<int>(menus.size());
    const ImVec2 size(ImGui::GetIO().DisplaySize.x, height);
    menu_bar("menubar", ImVec2(0, 0), size, [&] {
        std::optional<MenuBarContext> context;
        for (std::size_t i = 0; i < menus.size(); ++i) {
            // One string serves both calls below: the toolkit derives the popup's id from it, and
            // `BeginMenu` finds what `OpenPopup` opened only under the same id.
            const std::string title(tr(menus[i].title));
            if (static_cast<int>(i) == open_now) {
                ImGui::OpenPopup(title.c_str());
                // Opened from the keyboard: its first row shows the keyboard's place.
                GImGui->NavDisableHighlight = false;
                GImGui->NavDisableMouseHover = true;
            }
            if (ImGui::BeginMenu(title.c_str())) {
                keys.open_menu = static_cast<int>(i);
                // Taken once, and only while a menu is open.
                if (!context) context = menubar_context(app);
                main_menu_body(menus[i], *context, out);
                ImGui::EndMenu();
            }
        }
    });
}

void menubar_apply(App& app, MenuBarOutput out) {
    if (out.sort_request) {
        Panel& tab = active_tab_mut(app);
        sort_key_choose(*out.sort_request, tab.sort_key, tab.sort_ascending);
        panel_resort(tab);
    }
    // Both flips are made before the tabs are updated and the settings saved, so two flips in one
    // frame cost one update and one save.
    if (out.flip_regex || out.flip_case) {
        if (out.flip_regex) app.settings.regex = !app.settings.regex;
        if (out.flip_case) app.settings.case_sensitive = !app.settings.case_sensitive;
        apply_view_flags(app);
        save_settings_or_toast(app);
    }
    if (out.check_updates) start_update_check(app);
    // The commands queue up behind those already pending, in the order the menus gave them.
    for (Command& command : out.commands) app.pending_commands.push_back(std::move(command));
}

}  // namespace varnwick
