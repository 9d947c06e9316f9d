#pragma once
// The sample file list of the columns dialog: three fixed rows with the shown
// columns of the set being edited, in their order, redrawn every frame.
#include "domain/columns.hpp"

namespace varnwick {

// Draws the framed table (it scrolls sideways when wider than the room) and
// the caption below it.
void columns_preview_table(const ColumnsEditState& state);

}  // namespace varnwick
