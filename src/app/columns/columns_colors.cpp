/*
 * Nothing here keeps a colour between calls; each function asks the theme helpers again. Only
 * tile() depends on an argument, the column kind.
 */
#include "app/columns/columns_colors.hpp"

namespace varnwick::columns_colors {

Rgba neutral_surface() { return tinted(rgb(0xFFFFFF), rgb(0x22252B)); }
Rgba hover_surface() { return tinted(rgb(0xF6F8FC), rgb(0x2C3038)); }
Rgba drag_surface() { return surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f); }
Rgba border() { return tinted(rgb(0xE8ECF3), rgb(0x343841)); }
Rgba hidden_tile() { return tinted(rgb(0xF5F7FB), rgb(0x1C1E24)); }
Rgba checkbox_outline() { return tinted(rgb(0xC9CDD6), rgb(0x444A56)); }
Rgba strong_text() { return pair(rgb(0x212737), rgb(0xE2E6EE)); }
Rgba weaker_text() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba muted() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba header_band() { return tinted(rgb(0xF3F7FC), rgb(0x1E2127)); }
Rgba preview_area() { return tinted(rgb(0xF4F7FB), rgb(0x181A1F)); }

// Kinds 1, 4 and 5 share one colour. A number without a case, such as 3, 7 or -1, takes the grey
// pair, so an unknown kind still gets a colour.
Rgba tile(int kind) {
    switch (kind) {
        case 0:
            return accent();
        case 1:
        case 4:
        case 5:
            return rgb(0x8B6CF0);
        case 2:
            return rgb(0x26BEA0);
        default:
            return pair(rgb(0x64748B), rgb(0x96A4B8));
    }
}

}  // namespace varnwick::columns_colors
