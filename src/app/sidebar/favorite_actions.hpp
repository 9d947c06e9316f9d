#pragma once
// Every change of the favourites list asked for from outside the favourite
// editor: open the editor (new or existing favourite), move, remove.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "domain/settings.hpp"

namespace varnwick {

struct App;
struct Panel;

struct FavoriteRequest {
    enum class Kind { EditExisting, AddCurrentFolder, AddPath, MoveTo, MoveUp, MoveDown, Remove };
    Kind kind = Kind::EditExisting;
    std::size_t index = 0;  // the favourite; the source of MoveTo
    std::size_t to = 0;     // MoveTo's insertion slot, 0..count
    std::string path;       // AddPath
};

// Applies a move or removal to the list; true when the list must be saved.
// Out-of-range indices change nothing.
bool favorites_reorder(std::vector<Place>& places, const FavoriteRequest& request);

// The favourite proposed for a folder: its last component (or the location's
// own name for a root), the folder icon, or the drive icon for a root.
Place favorite_for_path(const std::string& path);
// The favourite proposed for the active tab: its title and the folder icon,
// or "This PC" with the pc icon for the empty location.
Place favorite_for_tab(const Panel& tab);

// Opens the editor in the dialog slot or changes the list and saves it.
void favorite_edit_open(App& app, const FavoriteRequest& request, bool from_settings);

}  // namespace varnwick
