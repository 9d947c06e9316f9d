#pragma once
// What a panel shows of its entries: the display order of the whole list and
// the positions that pass the name filter, with the cursor kept on the same
// entry. Small lists get it at once; a large one on a worker, while the old
// view stays on screen until the new one is ready.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/panel_entries.hpp"
#include "core/repaint.hpp"
#include "domain/name_filter.hpp"

namespace varnwick {

// The display order of a whole entry list.
struct ViewOrder {
    std::shared_ptr<const std::vector<std::uint32_t>> positions;  // null: the list's own order
    SortKey key = SortKey::Name;
    bool ascending = true;
    bool sorted = false;  // positions follow key and ascending
};

struct ViewRequest {
    ViewOrder order;
    bool sort = false;  // sort again by key and ascending below
    SortKey key = SortKey::Name;
    bool ascending = true;
    NameFilter filter;  // kind None shows every entry
    // Where the cursor goes: this entry, else the first shown entry whose
    // os_name is path-equal to focus_os_name, else the first row.
    std::optional<std::uint32_t> focus_entry;
    std::optional<std::string> focus_os_name;
};

struct ViewResult {
    ViewOrder order;
    std::vector<std::uint32_t> visible;
    std::size_t cursor = 0;  // within visible; 0 when it is empty
};

// Nothing when cancelled on the way.
std::optional<ViewResult> compute_view(const EntryList& entries, const ViewRequest& request,
                                       const CancelFlag& cancel = CancelFlag());

// Lists with at least this many entries are ordered and filtered on a worker.
inline constexpr std::size_t kBackgroundViewEntries = 4096;

struct RunningView {
    Receiver<ViewResult> receiver;
    CancelFlag cancel;
    EntryList entries;                          // the listing it works on
    std::optional<std::uint32_t> cursor_entry;  // the entry under the cursor when it started
    bool sorting = false;                       // it sorts again
};

// Runs compute_view on a thread of its own and asks for a repaint when done.
// When no thread can be made the view is computed at once.
RunningView view_spawn(EntryList entries, ViewRequest request, RepaintNotifier repaint);

// The first shown position whose entry is named `name` (ASCII letters without
// regard to case, every other byte exactly).
std::optional<std::size_t> find_shown_name(const EntryList& entries, const std::vector<std::uint32_t>& visible,
                                           std::string_view name);

// The first shown position whose entry's os_name is path-equal to `os_name`.
std::optional<std::size_t> find_shown_os_name(const EntryList& entries, const std::vector<std::uint32_t>& visible,
                                              const std::string& os_name);

// Position of an entry among the shown ones.
std::optional<std::size_t> find_shown_entry(const std::vector<std::uint32_t>& visible, std::uint32_t entry);

}  // namespace varnwick
