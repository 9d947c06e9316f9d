/*
 * Turns requests about the favourites list into either an open editor or a changed list.
 * favorite_edit_open dispatches: edits and additions build a PlaceEditState in app.dialog and
 * leave app.settings.places alone, while moves and removals go through favorites_reorder and are
 * saved at once. favorite_for_path and favorite_for_tab propose the starting values of a new
 * favourite.
 */
#include "app/sidebar/favorite_actions.hpp"

#include <algorithm>
#include <utility>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app/sidebar/place_edit_state.hpp"
#include "core/panel.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {

// Compares the folder text exactly, so another spelling of the same path does not count as a theme
// library.
bool is_theme_library(const std::string& folder) {
    for (const auto& library : theme_icon_libraries())
        if (library.folder == folder) return true;
    return false;
}

}  // namespace

PlaceEditState place_edit_state_new(std::optional<std::size_t> index, const Place& place, bool from_settings) {
    PlaceEditState s;
    s.index = index;
    s.name = place.name;
    // The folder as stored, byte for byte: a name that is not UTF-8 still
    // names the same folder after a save.
    s.folder = place.path;
    s.custom_icon = place.custom_icon;
    s.color = place.color;
    s.icon = place.icon;
    // The stored icon decides the tab: a theme library's icon opens its grid.
    s.tab = place.custom_icon ? PlaceIconTab::CustomFile : PlaceIconTab::Standard;
    s.library.file = default_icon_library();
    // The word "shell" is a marker and not a path, so it is tested before the text is parsed as a
    // location.
    if (place.custom_icon == "shell") {
        s.tab = PlaceIconTab::ThemeIcons;
    } else if (place.custom_icon) {
        const IconLocation location = icon_location_parse(*place.custom_icon);
        // A file of icons opens its grid, on the page of the chosen icon; a
        // picture is shown whole.
        if (is_theme_library(location.file)) s.tab = PlaceIconTab::ThemeIcons;
        // Wider than the test above: a program or library file keeps the custom file tab, yet its
        // grid still starts at that file.
        if (is_theme_library(location.file) || is_icon_resource_file(location.file)) {
            s.library.file = location.file;
            // A negative index has no place in the grid and opens page 0.
            s.library.page = static_cast<unsigned>(std::max(location.index, 0) / static_cast<int>(kIconsPerPage));
        }
    }
    s.from_settings = from_settings;
    return s;
}

bool favorites_reorder(std::vector<Place>& places, const FavoriteRequest& r) {
    using K = FavoriteRequest::Kind;
    const std::size_t n = places.size();
    switch (r.kind) {
        case K::MoveTo: {
            if (r.index >= n) return false;
            Place moved = std::move(places[r.index]);
            places.erase(places.begin() + static_cast<std::ptrdiff_t>(r.index));
            // r.to is a slot counted before the removal, so slots behind the item shift down by
            // one. Moving index 1 of A B C D to slot 3 erases B, inserts at 2 and gives A C B D.
            std::size_t to = r.to > r.index ? r.to - 1 : r.to;
            // A slot past the end appends.
            to = std::min(to, places.size());
            places.insert(places.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
            return true;
        }
        case K::MoveUp:
            if (r.index == 0 || r.index >= n) return false;
            std::swap(places[r.index - 1], places[r.index]);
            return true;
        case K::MoveDown:
            if (r.index + 1 >= n) return false;
            std::swap(places[r.index], places[r.index + 1]);
            return true;
        case K::Remove:
            if (r.index >= n) return false;
            places.erase(places.begin() + static_cast<std::ptrdiff_t>(r.index));
            return true;
        // These kinds belong to the editor; false tells the caller there is nothing to save.
        case K::EditExisting:
        case K::AddCurrentFolder:
        case K::AddPath:
            break;
    }
    return false;
}

Place favorite_for_path(const std::string& path) {
    Place p;
    p.path = path;
    const bool remote = place_classes(path).kind == LocationKind::Remote;
    const auto name = remote ? std::nullopt : path_file_name(path);
    // Only the displayed name is made valid UTF-8; p.path keeps the bytes that find the folder.
    p.name = name ? to_valid_utf8(*name) : location_name(path);
    const auto parent = location_parent(path);
    // An absent parent and an empty one both count as a root.
    const bool has_parent = parent && !parent->empty();
    p.icon = has_parent ? place_icon::folder : place_icon::drive;
    return p;
}

Place favorite_for_tab(const Panel& tab) {
    Place p;
    if (tab.location.empty()) {
        p.name = std::string(tr("This PC"));
        p.icon = place_icon::pc;
    } else {
        p.name = word(panel_title(tab));
        p.path = tab.location;
        p.icon = place_icon::folder;
    }
    return p;
}

void favorite_edit_open(App& app, const FavoriteRequest& request, bool from_settings) {
    using K = FavoriteRequest::Kind;
    switch (request.kind) {
        case K::EditExisting:
            if (request.index >= app.settings.places.size()) return;
            app.dialog =
                PlaceEditDialog{place_edit_state_new(request.index, app.settings.places[request.index], from_settings)};
            return;
        case K::AddCurrentFolder:
            // No index marks a new favourite rather than a change to an existing one.
            app.dialog =
                PlaceEditDialog{place_edit_state_new(std::nullopt, favorite_for_tab(active_tab(app)), from_settings)};
            return;
        case K::AddPath:
            app.dialog =
                PlaceEditDialog{place_edit_state_new(std::nullopt, favorite_for_path(request.path), from_settings)};
            return;
        case K::MoveTo:
        case K::MoveUp:
        case K::MoveDown:
        case K::Remove:
            if (favorites_reorder(app.settings.places, request)) save_settings_or_toast(app);
            return;
    }
}

}  // namespace varnwick
