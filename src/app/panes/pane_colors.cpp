/*
 * Gives the panes their colours by role, computing each one when asked and storing none. Many
 * roles pass through to another, such as the cell text and header title to muted, so a change to a
 * base colour reaches them too.
 */
#include "app/panes/pane_colors.hpp"

namespace varnwick::pane_colors {

Rgba divider() { return tinted(rgb(0xE8ECF3), rgb(0x343841)); }
Rgba hover_fill() { return tinted(rgb(0xF6F8FC), rgb(0x2C3038)); }
Rgba surface() { return tinted(rgb(0xFFFFFF), rgb(0x22252B)); }
Rgba current_tab(bool active_pane) {
    if (active_pane) return varnwick::surface(rgb(0xDBEAFE), rgb(0x243A62), 0.15f, 0.32f);
    return tinted(rgb(0xECF0F6), rgb(0x30343D));
}
Rgba strong_text() { return pair(rgb(0x212737), rgb(0xE2E6EE)); }
Rgba muted() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba faint() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba disabled_glyph() { return pair(rgb(0xC8CDD6), rgb(0x565C68)); }
Rgba selection_text() { return pair(rgb(0xC47600), rgb(0xF0AA3C)); }
Rgba alert() { return kRed; }
// The qualifier is needed: a plain accent() here would call itself without end.
Rgba accent() { return varnwick::accent(); }
Rgba close_hover() { return Rgba{0, 0, 0, 14}; }

Rgba header_fill() { return tinted(rgb(0xF3F7FC), rgb(0x1E2127)); }
// Repeats the values of divider() instead of calling it, so changing one leaves the other as it
// was.
Rgba header_separator() { return tinted(rgb(0xE8ECF3), rgb(0x343841)); }
Rgba header_title() { return muted(); }
Rgba message() { return faint(); }
Rgba error_message() { return kRed; }

Rgba row_base() { return surface(); }
Rgba row_cursor(bool active_pane) {
    if (!active_pane) return tinted(rgb(0xECF0F6), rgb(0x30343D));
    const ThemePreset p = theme_preset();
    // Presets 1 to 15 blend their accent into the row colour, more strongly in the dark theme;
    // other presets use the fixed blue pair.
    if (p >= 1 && p <= 15) return mix(row_base(), accent(), theme_dark() ? 0.36f : 0.17f);
    return pair(rgb(0xD6E7FF), rgb(0x24406C));
}
Rgba row_marked() { return pair(rgb(0xFFF4D6), rgb(0x46381A)); }
Rgba row_hover() { return hover_fill(); }
Rgba row_separator() { return tinted(rgb(0xEEF1F6), rgb(0x2A2D34)); }
Rgba cell_text() { return muted(); }
Rgba name_text(bool marked, bool hidden) {
    // The mark is tested first, so a hidden entry that is marked shows the selection colour.
    if (marked) return selection_text();
    if (hidden) return faint();
    return strong_text();
}

}  // namespace varnwick::pane_colors
