/*
 * Converts between pixel offsets and row or tile indices for a scrolled list, without keeping any
 * state. During a rubber band drag the anchor is fixed in content coordinates, rubber_band_scroll
 * moves the offset, and rubber_band_cover must then get that new offset to find the entries under
 * the band.
 */
#include "app/panes/list_scroll.hpp"

#include <algorithm>
#include <cmath>

namespace varnwick {

RowRange visible_row_range(float viewport_top, float viewport_bottom, float pitch, std::size_t rows) {
    if (rows == 0 || pitch <= 0.0f) return {};
    const double first_f = std::floor(std::max(0.0f, viewport_top) / pitch);
    const double end_f = std::ceil(std::max(0.0f, viewport_bottom) / pitch) + 1.0;
    auto first = static_cast<std::size_t>(first_f);
    auto end = static_cast<std::size_t>(end_f);
    // With 20 rows of 28 px and a viewport from 280 to 560, first is 10 and end 21; the surplus of
    // one moves the range to 9 … 20.
    if (end > rows) {
        const std::size_t shift = end - rows;
        end = rows;
        first = first > shift ? first - shift : 0;
    }
    if (first > end) first = end;
    return {first, end};
}

std::size_t grid_columns(float list_width) {
    // A width of 632 gives (632 − 12) / 124 = 5 tiles, and 631 only 4.
    const double n = std::floor((list_width - 12.0f) / kGridTilePitch);
    return n < 1.0 ? 1 : static_cast<std::size_t>(n);
}

float scroll_to_cursor(std::size_t cursor, std::size_t columns, float row_height, float offset, float viewport_height) {
    if (columns == 0) columns = 1;
    const float top = static_cast<float>(cursor / columns) * row_height;
    if (offset > top) {
        offset = top;
    } else if (top + row_height > offset + viewport_height) {
        // Puts the row's lower edge on the viewport's: row 20 at 28 px in a 280 px viewport gives
        // 560 + 28 − 280 = 308.
        offset = top + row_height - viewport_height;
    }
    return std::max(0.0f, offset);
}

float rubber_band_scroll(float offset, float pointer_y, float body_top, float body_bottom, std::size_t rows,
                         float row_height, float viewport_height) {
    const float max_offset = std::max(0.0f, static_cast<float>(rows) * row_height - viewport_height);
    if (pointer_y < body_top + 6.0f) {
        // The step per call grows with the distance into the edge zone, from 3 px up to 40 px.
        offset -= std::clamp((body_top + 6.0f - pointer_y) * 0.4f, 3.0f, 40.0f);
    } else if (pointer_y > body_bottom - 6.0f) {
        offset += std::clamp((pointer_y - body_bottom + 6.0f) * 0.4f, 3.0f, 40.0f);
    }
    return std::clamp(offset, 0.0f, max_offset);
}

std::optional<RubberBandCover> rubber_band_cover(const RubberBandInput& in) {
    if (in.visible == 0) return std::nullopt;
    const std::size_t cols = std::max<std::size_t>(1, in.columns);
    RubberBandCover c;
    c.current = std::max(0.0f, std::clamp(in.pointer_y, in.body_top, in.body_bottom) - in.body_top + in.offset);
    const auto row_of = [&](float y) { return static_cast<std::size_t>(std::floor(y / in.row_height)); };
    c.first_row = row_of(std::min(in.anchor, c.current));
    // The band may reach below the content, so it stops at the last filled row: row 2 for 10
    // entries in 4 columns.
    c.last_row = std::min(row_of(std::max(in.anchor, c.current)), (in.visible - 1) / cols);
    if (c.first_row * cols >= in.visible) return std::nullopt;
    const float tile = std::max(1.0f, in.tile_width);
    const auto col_of = [&](float x) -> std::size_t {
        if (cols == 1) return 0;
        const double c0 = std::floor((x - in.body_left) / tile);
        return static_cast<std::size_t>(std::clamp(c0, 0.0, static_cast<double>(cols - 1)));
    };
    c.c1 = col_of(std::min(in.pointer_x, in.press_x));
    c.c2 = col_of(std::max(in.pointer_x, in.press_x));
    const std::size_t cp = col_of(in.pointer_x);
    // The last grid row may be partly filled, so a pointer over its empty places picks the last
    // entry.
    c.cursor = std::min(row_of(c.current) * cols + cp, in.visible - 1);
    return c;
}

float rubber_band_anchor(float press_y, float body_top, float offset) {
    return std::max(0.0f, press_y - body_top + offset);
}

}  // namespace varnwick
