#pragma once
// The colours of the columns dialog, its row editor and its preview, in the
// current theme and preset.
#include "app/theme.hpp"

namespace varnwick::columns_colors {

Rgba neutral_surface();
Rgba hover_surface();
Rgba drag_surface();
Rgba border();
Rgba hidden_tile();
Rgba checkbox_outline();
Rgba strong_text();
Rgba weaker_text();
Rgba muted();
Rgba header_band();
Rgba preview_area();
// The tile colour of a column kind (0 Name … 7 Attributes).
Rgba tile(int kind);

}  // namespace varnwick::columns_colors
