#pragma once
// The row list of the columns dialog: one row per column kind in the order
// of the set being edited, dragged by the row to reorder and shown or hidden
// by its checkbox. It edits the dialog's working copy only.
#include "domain/columns.hpp"

namespace varnwick {

// Draws the eight rows into the current window (the list's scroll area) and
// edits `state.layout` and `state.dragged_row` in place.
void columns_editor(ColumnsEditState& state);

}  // namespace varnwick
