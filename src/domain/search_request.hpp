#pragma once
// What a file search looks for, and what it finds: the request the find form
// assembles and the hits the search worker reports.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "domain/file_entry.hpp"

namespace varnwick {

enum class SizeComparison : std::uint8_t { Less = 0, Equal = 1, Greater = 2, None = 3 };
enum class SearchScope : std::uint8_t { All = 0, Files = 1, Folders = 2 };

struct SearchRequest {
    // none: every level; n: folders more than n levels below a root are not listed
    std::optional<std::uint64_t> max_depth;
    std::vector<std::string> roots;
    std::string mask;  // name masks, or one pattern when name_regex
    std::optional<std::string> text;
    bool text_case = false;
    bool whole_words = false;
    bool text_regex = false;
    bool not_contain = false;
    bool other_encodings = false;
    std::uint64_t size_value = 0;
    SizeComparison size_cmp = SizeComparison::None;
    std::uint64_t size_unit_bytes = 1;
    OptFileTime modified_from;
    OptFileTime modified_to;
    bool name_regex = false;
    bool name_case = false;
    bool include_hidden = false;
    bool search_zip = false;
    SearchScope scope = SearchScope::All;
};

struct SearchHit {
    std::string path;  // the item, or the archive holding the member; raw bytes
    std::optional<std::string> member;  // "/"-separated path inside the archive
    std::optional<std::string> snippet;
    std::uint64_t size = 0;
    OptFileTime modified;
    bool is_dir = false;
    bool operator==(const SearchHit&) const = default;
};

// The hits of one run: a million of them arrive in batches while the window
// draws, so they are kept in blocks that never move (a vector would copy them
// all whenever it grows).
using SearchHitList = std::deque<SearchHit>;

enum class SearchSortKey : std::uint8_t { Name = 0, Folder = 1, Type = 2, Size = 3, Modified = 4 };

}  // namespace varnwick
