/*
 * Works out which entries a panel shows, in what order, and on which row the cursor lands.
 * compute_view settles the order, walks it through the filter and then looks up the focus;
 * view_spawn does the same on a worker and delivers the result over a channel. Two kinds of index
 * meet here: a position in the entry list, and a row in visible, whose values are such positions.
 * The find functions return rows.
 */
#include "core/panel_view.hpp"

#include <algorithm>
#include <exception>

#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// How often a long pass looks at its cancel flag.
constexpr std::size_t kCancelStride = 1 << 16;

std::optional<std::size_t> find_focus(const EntryList& entries, const std::vector<std::uint32_t>& visible,
                                      const ViewRequest& request) {
    // A requested entry settles the matter: if the filter hides it, os_name is not tried and the
    // cursor falls back to row 0.
    if (request.focus_entry) return find_shown_entry(visible, *request.focus_entry);
    if (!request.focus_os_name) return std::nullopt;
    return find_shown_os_name(entries, visible, *request.focus_os_name);
}

}  // namespace

std::optional<ViewResult> compute_view(const EntryList& entries, const ViewRequest& request, const CancelFlag& cancel) {
    ViewResult out;
    out.order = request.order;
    if (request.sort) {
        const EntryStore& store = entries.store();
        out.order.positions = std::make_shared<const std::vector<std::uint32_t>>(
            listing_order(store.listed, store.parent.has_value(), request.key, request.ascending));
        out.order.key = request.key;
        out.order.ascending = request.ascending;
        out.order.sorted = true;
    }
    // The sort takes no cancel flag, so a request made during it is noticed only here.
    if (cancel.is_cancelled()) return std::nullopt;

    const std::size_t n = entries.size();
    const std::vector<std::uint32_t>* order = out.order.positions.get();
    // Without an order, row k is entry k. With one, it must hold a position for each entry, as the
    // loop reads n of them.
    const auto position = [order](std::size_t k) { return order ? (*order)[k] : static_cast<std::uint32_t>(k); };
    const bool all = request.filter.kind == NameFilterKind::None;
    out.visible.reserve(all ? n : 0);
    for (std::size_t k = 0; k < n; ++k) {
        // The flag is read at k = 0, 65536, 131072 and so on, so a list of 100000 entries reads it
        // twice here.
        if (k % kCancelStride == 0 && cancel.is_cancelled()) return std::nullopt;
        const std::uint32_t i = position(k);
        // ".." stays whatever the filter: the way out of a folder it narrowed.
        if (all || entries[i].is_parent || name_filter_matches(request.filter, entries[i])) out.visible.push_back(i);
    }
    out.cursor = find_focus(entries, out.visible, request).value_or(0);
    return out;
}

RunningView view_spawn(EntryList entries, ViewRequest request, RepaintNotifier repaint) {
    auto channel = make_channel<ViewResult>();
    // Filled before the lambda below moves entries and request away.
    RunningView running{std::move(channel.receiver), CancelFlag(), entries, request.focus_entry};
    // An optional lets the body end the reading early instead of when the lambda is destroyed.
    std::optional<EntryList::Reading> reading(std::in_place, entries);
    auto body = [sender = std::move(channel.sender), cancel = running.cancel, reading = std::move(reading),
                 entries = std::move(entries), request = std::move(request), repaint = std::move(repaint)]() mutable {
        try {
            auto view = compute_view(entries, request, cancel);
            reading.reset();  // done with the entries before the result can be seen
            if (view && !cancel.is_cancelled() && sender.send(std::move(*view))) repaint();
        } catch (const std::exception&) {
            // Out of memory at worst: the receiver sees the worker gone and keeps the old view.
        }
        // Ends the reading when compute_view threw before the first reset; otherwise it is already
        // empty.
        reading.reset();
    };
    // The body is not moved in, so it can still run here when no thread can be made. The result
    // then already waits in the channel when this function returns.
    auto thread = spawn_worker("", kDefaultWorkerStack, body);
    if (thread) {
        finish_in_background(std::move(*thread));
    } else {
        body();
    }
    return running;
}

std::optional<std::size_t> find_shown_name(const EntryList& entries, const std::vector<std::uint32_t>& visible,
                                           std::string_view name) {
    for (std::size_t i = 0; i < visible.size(); ++i)
        if (ascii_equal_ignore_case(entries[visible[i]].name, name)) return i;
    return std::nullopt;
}

std::optional<std::size_t> find_shown_os_name(const EntryList& entries, const std::vector<std::uint32_t>& visible,
                                              const std::string& os_name) {
    // The same bytes first: within one listing that is the entry meant, and
    // comparing bytes is far cheaper than comparing as paths.
    for (std::size_t i = 0; i < visible.size(); ++i)
        if (entries[visible[i]].os_name == os_name) return i;
    // Reached only when no row has the same bytes, so an exact match on row 9 beats a path-equal
    // one on row 2.
    for (std::size_t i = 0; i < visible.size(); ++i)
        if (paths_equal(entries[visible[i]].os_name, os_name)) return i;
    return std::nullopt;
}

std::optional<std::size_t> find_shown_entry(const std::vector<std::uint32_t>& visible, std::uint32_t entry) {
    // Rows follow the display order, not ascending positions, so a binary search would not work.
    const auto it = std::find(visible.begin(), visible.end(), entry);
    if (it == visible.end()) return std::nullopt;
    return static_cast<std::size_t>(it - visible.begin());
}

}  // namespace varnwick
