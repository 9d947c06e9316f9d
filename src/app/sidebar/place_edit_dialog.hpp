#pragma once
// The favourite editor: name, folder, icon and colour of one favourite.
#include <optional>
#include <string>

#include "app/dialogs/dialog_slot.hpp"

namespace varnwick {

struct App;

// Checks the typed answer and stores it: an error text when it is refused.
std::optional<std::string> place_edit_save(App& app, PlaceEditState& state);

// A file chosen with "Choose file…": a picture, or a file with fewer than two
// icons, becomes the icon; a file of more icons is browsed in the grid with
// its first icon chosen.
void place_icon_file_chosen(PlaceEditState& state, const std::string& path);

// One frame of the dialog.
DialogEnding place_edit_frame(App& app, PlaceEditDialog& dialog, const DialogKeys& keys);

}  // namespace varnwick
