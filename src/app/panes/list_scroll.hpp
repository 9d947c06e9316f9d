#pragma once
// Row arithmetic of a pane's table: which rows meet the viewport, keeping the
// cursor in view, and the rubber band (its edge scrolling and the rectangle of
// rows and tiles it covers). Only the rows on screen are ever visited.
#include <cstddef>
#include <optional>

namespace varnwick {

inline constexpr float kListRowHeight = 28.0f;
inline constexpr float kGridRowHeight = 132.0f;
inline constexpr float kGridTilePitch = 124.0f;

struct RowRange {
    std::size_t first = 0;
    std::size_t end = 0;  // exclusive
};

// Rows that meet the viewport [top, bottom) (content coordinates), plus one
// below; moved back to end at the last row while keeping its length.
RowRange visible_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t rows);

inline std::size_t row_count(std::size_t items, std::size_t per_row) {
    if (per_row == 0) per_row = 1;
    return (items + per_row - 1) / per_row;
}

// Tiles per grid row for a list of the given width (1 at least).
std::size_t grid_columns(float list_width);

// The scroll offset that shows the cursor row whole, moving as little as needed.
float scroll_to_cursor(std::size_t cursor, std::size_t columns, float row_height, float offset, float viewport_height);

// Rubber band edge scrolling: the new offset when the pointer rests within 6 px
// of the body's top or bottom edge or beyond it; clamped to the content.
float rubber_band_scroll(float offset, float pointer_y, float body_top, float body_bottom, std::size_t rows,
                         float row_height, float viewport_height);

struct RubberBandInput {
    std::size_t visible = 0;  // V
    std::size_t columns = 1;  // tiles per row
    float row_height = kListRowHeight;
    float body_left = 0.0f;
    float body_top = 0.0f;
    float body_bottom = 0.0f;
    float offset = 0.0f;  // after this frame's edge scrolling
    float anchor = 0.0f;  // content y where the band started
    float pointer_x = 0.0f;
    float pointer_y = 0.0f;
    float press_x = 0.0f;  // where the press began (pointer x when unknown)
    float tile_width = 1.0f;
};

struct RubberBandCover {
    std::size_t first_row = 0;
    std::size_t last_row = 0;  // inclusive
    std::size_t c1 = 0;        // first and last column, inclusive
    std::size_t c2 = 0;
    std::size_t cursor = 0;
    float current = 0.0f;  // content y of the pointer, clamped to the body
};

// The rows and columns the band covers; none when it covers no entry.
// For each row r the entries r × columns + c1 … min(r × columns + c2, V − 1)
// are selected.
std::optional<RubberBandCover> rubber_band_cover(const RubberBandInput& in);

// The band's start anchor in content coordinates.
float rubber_band_anchor(float press_y, float body_top, float offset);

}  // namespace varnwick
