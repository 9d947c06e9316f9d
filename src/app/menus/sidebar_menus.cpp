#include "app/menus/sidebar_menus.hpp"

#include <imgui.h>

#include <optional>
#include <utility>

#include "app/app.hpp"
#include "app/menus/popup_menus.hpp"
#include "app/sidebar/favorite_actions.hpp"

namespace varnwick {
namespace {

constexpr const char* kPopup = "sidebar-menu";

// The favourite's menu while it is still where the click found it; a list
// changed meanwhile (a drop, another window's edit) closes the menu instead
// of acting on the wrong favourite.
std::optional<FavoriteRequest> favorite_menu(App& app, const SidebarFavoriteClick& click) {
    const auto& places = app.settings.places;
    if (click.index >= places.size() || places[click.index].path != click.folder) {
        ImGui::CloseCurrentPopup();
        return std::nullopt;
    }
    const Place place = places[click.index];
    std::optional<FavoriteRequest> request;
    favorite_context_menu(place, request, click.index, places.size(), app.pending_commands);
    return request;
}

}  // namespace

void sidebar_menu_open(AppDesktop& app, SidebarClick click) {
    app.sidebar_menu = std::move(click);
    ImGui::OpenPopup(kPopup);
}

void sidebar_menu_show(App& app) {
    if (!app.sidebar_menu) return;
    if (!ImGui::BeginPopup(kPopup)) {
        app.sidebar_menu.reset();
        return;
    }
    std::optional<FavoriteRequest> request;
    if (const auto* favorite = std::get_if<SidebarFavoriteClick>(&*app.sidebar_menu)) {
        request = favorite_menu(app, *favorite);
    } else if (const auto* drive = std::get_if<SidebarDriveClick>(&*app.sidebar_menu)) {
        Command chosen;
        drive_context_menu(drive->label, chosen, drive->root, drive->ejectable);
        if (!chosen.is_none()) app.pending_commands.push_back(std::move(chosen));
    }
    ImGui::EndPopup();
    // The list changes only once the menu is drawn: the menu read it.
    if (request) favorite_edit_open(app, *request, false);
}

}  // namespace varnwick
