/*
 * Decides whether a click on a row completes a double click. The row test picks a position from
 * the frame's input and passes it to row_double_click, which compares with `previous` but writes
 * only `pending`. row_clicks_advance has to run between the two clicks, or the second finds
 * nothing to compare with.
 */
#include "app/panes/row_clicks.hpp"

#include <cmath>

namespace varnwick {

bool row_double_click(RowClicks& clicks, const ClickDescription& click) {
    const ClickRecord& prev = clicks.previous;
    const bool repeat = prev.row != 0 && prev.row == click.row && click.now - prev.time <= click.interval &&
                        std::hypot(click.x - prev.x, click.y - prev.y) <= kDoubleClickDistance;
    if (!click.plain) {
        clicks.pending = ClickRecord{};
        return false;
    }
    if (repeat || click.toolkit_double) {
        // Emptied so that a third quick click, after the next advance, starts a new pair instead
        // of completing another.
        clicks.pending = ClickRecord{};
        return true;
    }
    clicks.pending = ClickRecord{click.row, click.now, click.x, click.y};
    return false;
}

void row_clicks_advance(RowClicks& clicks) {
    clicks.previous = clicks.pending;
    // An advance with no row click since the last one thus forgets the older click too.
    clicks.pending = ClickRecord{};
}

bool row_click_test(RowClicks& clicks, const ClickFrame& frame, std::uint64_t row_key) {
    if (!frame.primary_clicked) return false;
    PointerPos p;
    if (!frame.primary_releases.empty()) {
        p = frame.primary_releases.back();
    } else if (frame.has_pointer) {
        p = frame.pointer;
    } else {
        return false;
    }
    bool same_frame_double = false;
    const auto& rel = frame.primary_releases;
    if (rel.size() >= 2) {
        const PointerPos a = rel[rel.size() - 2];
        const PointerPos b = rel[rel.size() - 1];
        same_frame_double = std::hypot(a.x - b.x, a.y - b.y) <= kDoubleClickDistance && frame.toolkit_double;
    }
    return row_double_click(
        clicks, ClickDescription{row_key, frame.now, frame.interval, p.x, p.y, frame.plain, same_frame_double});
}

}  // namespace varnwick
