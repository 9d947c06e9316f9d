#pragma once
// How found items are named, placed and typed in the results table, and the
// display order of each sortable column.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/search_growth.hpp"
#include "domain/search_request.hpp"

namespace varnwick {

enum class Language : std::uint8_t;

std::string search_hit_name(const SearchHit& hit);
std::string search_hit_folder(const SearchHit& hit);
// The Type column's text, as a panel's Type column words it in the language.
std::string search_hit_type_text(const SearchHit& hit, Language language);
// What the type text is made from (folder or not, the extension), and the
// text made from it: hits with the same source show the same type.
std::string search_hit_type_source(const SearchHit& hit);
std::string search_type_text_of(std::string_view source, Language language);

// Row r shows hit order[r]. Folders first in both directions; ties fall back
// to the name, then to the found order, so every sort gives the same rows.
// Types sort by their texts in `language`.
std::vector<std::uint64_t> search_sort_order(const SearchHitList& hits, SearchSortKey key, bool ascending,
                                             Language language);

// The text a hit's name is compared by in every sort: folded to lower case,
// ill-formed bytes replaced. The search thread makes it with each batch, so
// the interface thread does not fold a million names while it sorts.
std::string search_hit_sort_name(const SearchHit& hit);

// The leading part of a row's sort key (folder or not, then the first bytes
// of the name, or the size or time; for Folder and Type the text's id) packed
// so that comparing two of them as integers orders the rows wherever they
// differ. Kept beside the order, so merging arriving hits compares rows in
// one contiguous array and only looks at the hits themselves when the
// leading parts are equal.
struct SearchRowKey {
    std::uint64_t lead = 0;
    std::uint64_t next = 0;
    bool operator==(const SearchRowKey&) const = default;
};

// The Folder or Type texts of the hits. They are few next to the hits (a
// folder holds many of them) and long paths share their first bytes, so each
// distinct folded text gets an id and the ids a rank in text order, kept
// current as new texts arrive: rows compare by the rank, whatever the
// texts' length, and a new text costs a pass over the texts, not the rows.
// Trees and a deque rather than hash tables and a vector: a hundred thousand
// folders grow them node by node, never all at once in one frame.
struct SearchColumnRanks {
    std::map<std::string, std::uint32_t, std::less<>> by_shown;  // folder as shown, or type source
    std::map<std::string, std::uint32_t, std::less<>> by_folded;
    std::deque<std::string> texts;      // folded, by id
    std::vector<std::uint32_t> sorted;  // ids in text order
    std::vector<std::uint32_t> sorted_next;
    std::vector<std::uint32_t> rank;    // by id
    std::vector<std::uint32_t> of_hit;  // id by hit
    SearchGrowth<std::uint32_t> of_hit_growth;
};

// One arriving hit while it is merged into the order.
struct SearchMergeRow {
    SearchRowKey key;
    std::uint64_t lead = 0;  // key.lead as it compares now
    std::uint64_t hit = 0;
};
// The sort keys of the hits ordered so far, kept between frames: hits that
// arrive in batches are merged into the order instead of sorting them all
// again, so a growing list of a million hits stays cheap to keep sorted.
struct SearchSortKeys {
    SearchSortKeys() = default;
    SearchSortKeys(SearchSortKey k, bool up, Language lang)
        : key(k), ascending(up), language(lang), id_bits(k == SearchSortKey::Type ? 12 : 32) {}
    SearchSortKey key = SearchSortKey::Name;
    bool ascending = true;
    Language language{};             // of the Type texts ranked in `column`
    unsigned id_bits = 32;           // of a Folder or Type text's id in the rows' keys
    std::vector<SearchRowKey> rows;  // rows[r] belongs to order[r]
    SearchColumnRanks column;        // Folder and Type only
    SearchGrowth<std::uint64_t> order_growth;
    SearchGrowth<SearchRowKey> rows_growth;
    std::vector<SearchMergeRow> added;  // kept for the next frame's batch
};
// `order` holds the first order.size() hits in order; at most `most` of the
// hits after them are sorted among themselves and merged in (all of them
// when `order` is empty). `sort_names[i]` is search_hit_sort_name(hits[i])
// for every hit. Once every hit is in, gives the rows search_sort_order gives.
void search_sort_order_extend(std::vector<std::uint64_t>& order, SearchSortKeys& keys, const SearchHitList& hits,
                              const std::deque<std::string_view>& sort_names, std::size_t most = SIZE_MAX);

// How many arriving hits one frame merges into `kept` ordered rows: each
// costs a binary search over the rows, so the step shrinks as they grow and
// a frame stays within its time; the rest waits for the next frames.
std::size_t search_merge_step(std::size_t kept);

}  // namespace varnwick
