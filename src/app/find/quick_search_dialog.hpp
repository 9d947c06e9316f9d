#pragma once
// Ctrl+F: "Search by name" narrows the active pane's folder while the user
// types; it edits the panel's own name filter and keeps no text of its own.
#include "app/dialogs/dialog_slot.hpp"

namespace varnwick {

struct App;

DialogEnding quick_search_frame(App& app, FilterDialog& dialog, const DialogKeys& keys, float screen_width);

}  // namespace varnwick
