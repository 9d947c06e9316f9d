#pragma once
// The colour roles of the panes (tabs, toolbar, breadcrumb, status line, file
// table, rows, F-key bar and queue panel), each with its light and dark value,
// chosen under the theme in force at the moment of drawing.
#include "app/theme.hpp"

namespace varnwick::pane_colors {

Rgba divider();
Rgba hover_fill();
Rgba surface();
Rgba current_tab(bool active_pane);
Rgba strong_text();
Rgba muted();
Rgba faint();
Rgba disabled_glyph();
Rgba selection_text();
Rgba alert();
Rgba accent();
Rgba close_hover();

// File table.
Rgba header_fill();
Rgba header_separator();
Rgba header_title();
Rgba message();
Rgba error_message();

// File rows.
Rgba row_base();
Rgba row_cursor(bool active_pane);
Rgba row_marked();
Rgba row_hover();
Rgba row_separator();
Rgba cell_text();
Rgba name_text(bool marked, bool hidden);

// Fixed colours shared by several parts of the panes.
inline constexpr Rgba kRed = rgb(0xF05A5A);
inline constexpr Rgba kGreen = rgb(0x34BA78);
inline constexpr Rgba kOrange = rgb(0xFF9646);
inline constexpr Rgba kPurple = rgb(0x8B6CF0);

}  // namespace varnwick::pane_colors
