#pragma once
// How found items are named, placed and typed in the results table, and the
// display order of each sortable column.
#include <cstdint>
#include <string>
#include <vector>

#include "domain/search_request.hpp"

namespace varnwick {

std::string search_hit_name(const SearchHit& hit);
std::string search_hit_folder(const SearchHit& hit);
std::string search_hit_type_text(const SearchHit& hit);

// Row r shows hit order[r]. Folders first in both directions; ties fall back
// to the name, then to the found order, so every sort gives the same rows.
std::vector<std::uint64_t> search_sort_order(const SearchHitList& hits, SearchSortKey key, bool ascending);

// The sort keys of the hits ordered so far, kept between frames: hits that
// arrive in batches are merged into the order instead of sorting them all
// again, so a growing list of a million hits stays cheap to keep sorted.
struct SearchSortKeys {
    SearchSortKey key = SearchSortKey::Name;
    bool ascending = true;
    std::deque<std::string> names;
    std::deque<std::string> columns;  // Folder and Type only
};
// `order` holds the first keys.names.size() hits in order; the rest of the
// hits are sorted among themselves and merged in. Gives the rows
// search_sort_order gives.
void search_sort_order_extend(std::vector<std::uint64_t>& order, SearchSortKeys& keys,
                              const SearchHitList& hits);

}  // namespace varnwick
