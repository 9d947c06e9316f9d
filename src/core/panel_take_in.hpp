#pragma once
// Taking a fresh listing into a panel, prepared on the listing's own thread:
// the kept folder sizes written into the new entries, the name filter, the
// cursor placement and the marks carried over from the entries shown before
// (by os_name). The interface thread then only swaps the prepared parts in,
// after checking that the panel did not change what they were made from.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fs_provider.hpp"
#include "core/panel_entries.hpp"
#include "core/panel_selection.hpp"
#include "core/panel_view.hpp"

namespace varnwick {

// Where the cursor goes when the running listing arrives.
struct PendingCursor {
    std::optional<std::size_t> index;
    std::optional<std::string> name;
    std::optional<std::string> os_name;
    std::optional<float> scroll;
    bool keep_selection = false;

    bool operator==(const PendingCursor&) const = default;
};

// What a panel had when the listing started, as far as taking it in uses it.
struct TakeInStamp {
    std::uint64_t selection_version = 0;
    std::string filter_text;
    bool filter_regex = false;
    bool filter_case_sensitive = false;
    PendingCursor pending;
    std::uint64_t sizes_version = 0;

    bool operator==(const TakeInStamp&) const = default;
};

struct TakeInBasis {
    TakeInStamp stamp;
    EntryList previous;   // the entries the marks below belong to
    Selection selection;  // marks that carry over by os_name
    NameFilter filter;
    std::optional<std::string> focus;                          // os_name the cursor stays on
    std::unordered_map<std::string, FolderSize> folder_sizes;  // the panel's kept sizes
};

// The panel's parts of a listing, ready to be swapped in.
struct PreparedListing {
    TakeInStamp stamp;  // of the basis it was made from
    std::vector<std::uint32_t> visible;
    std::size_t cursor = 0;
    Selection selection;
};

// Writes the kept folder sizes into `entries` (not yet shown anywhere) and
// makes the rest for showing them in `order`.
PreparedListing prepare_listing(EntryList& entries, const ViewOrder& order, const TakeInBasis& basis);

// The cursor after a take-in: the focus position found by the view, then the
// pending index or name.
std::size_t place_cursor(const EntryList& entries, const std::vector<std::uint32_t>& visible, std::size_t focus_cursor,
                         const PendingCursor& pending);

// Marks of `previous` moved to the entries of `next` with the same os_name.
Selection carry_selection(const EntryList& previous, const Selection& marks, const EntryList& next);

}  // namespace varnwick
