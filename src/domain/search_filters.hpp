#pragma once
// The size and date filters of a file search and the one-line context shown
// for a contents match.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/search_request.hpp"

namespace varnwick {

// Whether a file of `size` bytes passes the request's size filter (always,
// when it has none). Computed without overflow for any value and unit.
bool search_size_passes(const SearchRequest& request, std::uint64_t size);
bool search_date_passes(const SearchRequest& request, OptFileTime modified);

// The line around the match [begin, end) of `buffer`, control characters
// blanked, white space collapsed, "…" in front when the line was cut.
std::string search_snippet(std::string_view buffer, std::size_t begin, std::size_t end);

}  // namespace varnwick
