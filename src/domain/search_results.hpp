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
std::vector<std::uint64_t> search_sort_order(const std::vector<SearchHit>& hits, SearchSortKey key, bool ascending);

}  // namespace varnwick
