/*
 * Turns a new listing into visible rows, a cursor row and a selection. prepare_listing writes the
 * known folder sizes first, because the selection made at the end sums entry sizes, then gets the
 * rows from compute_view and passes them to place_cursor.
 */
#include "core/panel_take_in.hpp"

#include <algorithm>

namespace varnwick {

std::size_t place_cursor(const EntryList& entries, const std::vector<std::uint32_t>& visible, std::size_t focus_cursor,
                         const PendingCursor& pending) {
    const std::size_t last = visible.empty() ? 0 : visible.size() - 1;
    std::size_t cursor = std::min(focus_cursor, last);
    // A pending index replaces the focus row, and a pending name that is shown overrides both.
    // With 10 rows, index 14 becomes 9; with no rows the result is 0.
    if (pending.index) cursor = std::min(*pending.index, last);
    if (pending.name) {
        if (auto named = find_shown_name(entries, visible, *pending.name)) cursor = *named;
    }
    return cursor;
}

Selection carry_selection(const EntryList& previous, const Selection& marks, const EntryList& next) {
    // The new marks are made here in full, also when none carries over, so
    // that marking entries later allocates nothing on the interface thread.
    std::vector<std::uint8_t> carried(next.size());
    if (!marks.empty() && !previous.empty()) {
        // Marks are looked up by position, so they must belong to the previous list.
        const OsNameIndex marked(previous.store().listed, [&marks](std::size_t i) { return marks.contains(i); });
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (marked.find(next[i].os_name)) carried[i] = 1;
        }
    }
    return Selection::from_marks(next.store(), std::move(carried));
}

PreparedListing prepare_listing(EntryList& entries, const ViewOrder& order, const TakeInBasis& basis) {
    const EntryStore& store = entries.store();
    for (const auto& [folder, size] : basis.folder_sizes) {
        if (auto i = store.folders.find(folder)) entries.set_size(*i, size.bytes);
    }
    PreparedListing out;
    out.stamp = basis.stamp;
    ViewRequest view;
    view.order = order;
    view.filter = basis.filter;
    view.focus_os_name = basis.focus;
    // The default cancel flag is held by nobody else, so a result is sure to come back and can be
    // dereferenced.
    ViewResult shown = *compute_view(entries, view);
    out.visible = std::move(shown.visible);
    out.cursor = place_cursor(entries, out.visible, shown.cursor, basis.stamp.pending);
    out.selection = carry_selection(basis.previous, basis.selection, entries);
    return out;
}

}  // namespace varnwick
