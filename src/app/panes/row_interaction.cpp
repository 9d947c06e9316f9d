/*
 * Maps a click's button and modifiers to a cursor move and a change of marks; Ctrl is tested
 * before Shift, so both together toggle.
 */
#include "app/panes/row_interaction.hpp"

#include <algorithm>

namespace varnwick {

RowClickEffect row_click_effect(bool primary, bool ctrl, bool shift, std::size_t row, std::size_t old_cursor) {
    RowClickEffect e;
    e.cursor = row;
    if (!primary) return e;
    if (ctrl) {
        e.marks = RowClickEffect::Marks::Toggle;
    } else if (shift) {
        e.marks = RowClickEffect::Marks::AddRange;
        // Ordered both ways: old cursor 7 and row 3 give 3 to 7.
        e.range_from = std::min(old_cursor, row);
        e.range_to = std::max(old_cursor, row);
    }
    return e;
}

}  // namespace varnwick
