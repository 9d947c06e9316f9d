#include "domain/search_results.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>

#include "domain/file_entry.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

std::string_view member_trimmed(std::string_view member) {
    while (!member.empty() && member.back() == '/') member.remove_suffix(1);
    return member;
}

std::string_view after_last_slash(std::string_view text) {
    const std::size_t slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

std::string sort_text(std::string_view raw) { return full_lower(to_valid_utf8(raw)); }

int compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Size and time; Folder and Type compare by their ranks, Name by the name.
int compare_column(const SearchHit& a, const SearchHit& b, SearchSortKey key) {
    switch (key) {
        case SearchSortKey::Size:
            return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        case SearchSortKey::Modified:
            if (a.modified == b.modified) return 0;
            if (!a.modified) return -1;
            if (!b.modified) return 1;
            return *a.modified < *b.modified ? -1 : 1;
        case SearchSortKey::Folder:
        case SearchSortKey::Type:
        case SearchSortKey::Name:
            return 0;
    }
    return 0;
}

// Eight bytes of `text` from `from` on as a big-endian number, zero past the
// end: numbers compare as the bytes do, a shorter text never after a longer.
std::uint64_t bytes_at(std::string_view text, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        value <<= 8;
        if (from + k < text.size()) value |= static_cast<unsigned char>(text[from + k]);
    }
    return value;
}

constexpr std::uint64_t kNotFolder = std::uint64_t{1} << 63;

// 128 bits: "not a folder", then 64 bits of the column (or of the name),
// then the first 63 bits of what breaks its ties. Where two of them differ,
// the rows compare the same way; where they are equal, nothing is told.
// Folder and Type: "not a folder", the text's id in `id_bits` bits (its
// rank is looked up when rows compare, as ranks move when texts arrive), then
// 127 - id_bits bits of the name: types are few, so their ids take 12 bits
// and the names that tie within a type get more.
SearchRowKey row_key(const SearchHit& hit, SearchSortKey key, bool ascending, std::string_view name,
                     std::uint32_t column_id, unsigned id_bits) {
    const std::uint64_t folder = hit.is_dir ? 0 : kNotFolder;
    if (key == SearchSortKey::Folder || key == SearchSortKey::Type) {
        const unsigned shift = 63 - id_bits;
        const std::uint64_t first = ascending ? bytes_at(name, 0) : ~bytes_at(name, 0);
        const std::uint64_t second = ascending ? bytes_at(name, 8) : ~bytes_at(name, 8);
        return SearchRowKey{folder | (std::uint64_t{column_id} << shift) | (first >> (64 - shift)),
                            (first << shift) | (second >> (64 - shift))};
    }
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    switch (key) {
        case SearchSortKey::Name:
            first = bytes_at(name, 0);
            second = bytes_at(name, 8);
            break;
        case SearchSortKey::Size:
            first = hit.size;
            second = bytes_at(name, 0);
            break;
        case SearchSortKey::Modified:
            // No time sorts before every time; the earliest time shares 0
            // with it, and then the name must not decide: both left equal.
            if (hit.modified && *hit.modified != INT64_MIN) {
                first = static_cast<std::uint64_t>(*hit.modified) ^ (std::uint64_t{1} << 63);
                second = bytes_at(name, 0);
            }
            break;
        case SearchSortKey::Folder:
        case SearchSortKey::Type:
            break;
    }
    if (!ascending) {
        first = ~first;
        second = ~second;
    }
    return SearchRowKey{folder | (first >> 1), (first << 63) | (second >> 1)};
}

// Gives hits [of_hit.size(), end) their text ids; texts not seen before are
// ranked among the others.
void rank_columns(SearchColumnRanks& c, const SearchHitList& hits, std::size_t end, SearchSortKey key,
                  Language language) {
    const std::size_t from = std::min(c.of_hit.size(), end);
    search_grow(c.of_hit, c.of_hit_growth, end);
    const std::size_t known_texts = c.texts.size();
    // Hits come folder by folder: most have the text of the hit before them.
    std::string last_shown;
    std::uint32_t last_id = 0;
    bool have_last = false;
    for (std::size_t i = from; i < end; ++i) {
        // A type text is made (and folded) once per extension, a folder's
        // once per folder.
        std::string shown = key == SearchSortKey::Folder ? search_hit_folder(hits[i]) : search_hit_type_source(hits[i]);
        if (have_last && shown == last_shown) {
            c.of_hit[i] = last_id;
            continue;
        }
        if (auto at = c.by_shown.find(shown); at != c.by_shown.end()) {
            c.of_hit[i] = at->second;
        } else {
            std::string folded = sort_text(key == SearchSortKey::Folder ? shown : search_type_text_of(shown, language));
            auto [text, added] = c.by_folded.try_emplace(std::move(folded), static_cast<std::uint32_t>(c.texts.size()));
            if (added) c.texts.push_back(text->first);
            c.by_shown.emplace(shown, text->second);
            c.of_hit[i] = text->second;
        }
        last_id = c.of_hit[i];
        last_shown = std::move(shown);
        have_last = true;
    }
    if (c.texts.size() == known_texts) return;
    auto text_less = [&](std::uint32_t a, std::uint32_t b) { return c.texts[a] < c.texts[b]; };
    std::vector<std::uint32_t> fresh(c.texts.size() - known_texts);
    std::iota(fresh.begin(), fresh.end(), static_cast<std::uint32_t>(known_texts));
    std::sort(fresh.begin(), fresh.end(), text_less);
    // Each new text finds its place by binary search; the ranked ones are
    // copied over in runs between them.
    std::vector<std::uint32_t>& sorted = c.sorted_next;
    sorted.clear();
    sorted.reserve(c.texts.size());
    auto rest = c.sorted.begin();
    for (const std::uint32_t id : fresh) {
        const auto at = std::upper_bound(rest, c.sorted.end(), id, text_less);
        sorted.insert(sorted.end(), rest, at);
        sorted.push_back(id);
        rest = at;
    }
    sorted.insert(sorted.end(), rest, c.sorted.end());
    c.sorted.swap(sorted);
    c.rank.resize(c.texts.size());
    for (std::size_t r = 0; r < c.sorted.size(); ++r) c.rank[c.sorted[r]] = static_cast<std::uint32_t>(r);
}

}  // namespace

// Names keep their raw bytes: the interface shows them through its text
// bridge, and a name that is not UTF-8 still tells apart from its neighbours.
std::string search_hit_name(const SearchHit& hit) {
    if (hit.member) return std::string(after_last_slash(member_trimmed(*hit.member)));
    std::optional<std::string> name;
    if (place_classes(hit.path).kind == LocationKind::Remote) {
        name = remote_file_name(hit.path);
    } else if (auto n = path_file_name(hit.path)) {
        name = std::string(*n);
    }
    return name && !name->empty() ? *name : hit.path;
}

std::string search_hit_folder(const SearchHit& hit) {
    if (hit.member) {
        const std::string_view member = member_trimmed(*hit.member);
        const std::size_t slash = member.rfind('/');
        if (slash == std::string_view::npos || slash == 0) return hit.path;
        std::string inner(member.substr(0, slash));
        std::replace(inner.begin(), inner.end(), '/', '\\');
        return hit.path + " › " + inner;
    }
    if (place_classes(hit.path).kind == LocationKind::Remote) return remote_parent(hit.path).value_or(std::string());
    return std::string(path_parent(hit.path).value_or(std::string_view()));
}

// What a hit's type text is made of: "/" for a folder (no extension holds
// one), else its extension in ASCII lower case.
std::string search_hit_type_source(const SearchHit& hit) {
    if (hit.is_dir) return "/";
    const std::string name = search_hit_name(hit);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : ascii_lower(name.substr(dot + 1));
}

std::string search_type_text_of(std::string_view source, Language language) {
    if (source == "/") return *entry_type_text("", FileCategory::None, true, language);
    return *entry_type_text(source, category_of_extension(source), false, language);
}

std::string search_hit_type_text(const SearchHit& hit, Language language) {
    return search_type_text_of(search_hit_type_source(hit), language);
}

std::string search_hit_sort_name(const SearchHit& hit) { return sort_text(search_hit_name(hit)); }

std::vector<std::uint64_t> search_sort_order(const SearchHitList& hits, SearchSortKey key, bool ascending,
                                             Language language) {
    std::deque<std::string> texts;
    std::deque<std::string_view> names;
    for (const auto& hit : hits) names.push_back(texts.emplace_back(search_hit_sort_name(hit)));
    std::vector<std::uint64_t> order;
    SearchSortKeys keys(key, ascending, language);
    search_sort_order_extend(order, keys, hits, names);
    return order;
}

std::size_t search_merge_step(std::size_t kept) {
    // About 130,000 binary-search steps a frame: a few milliseconds even for
    // a million rows, above the 5,000 hits a frame a fast walk brings.
    constexpr std::size_t kStepsPerFrame = std::size_t{1} << 17;
    return std::max<std::size_t>(1024, kStepsPerFrame / (static_cast<std::size_t>(std::bit_width(kept)) + 1));
}

void search_sort_order_extend(std::vector<std::uint64_t>& order, SearchSortKeys& keys, const SearchHitList& hits,
                              const std::deque<std::string_view>& sort_names, std::size_t most) {
    const std::size_t known = order.size();
    const std::size_t n = std::min(hits.size(), sort_names.size());
    if (n <= known) return;
    const std::size_t end = known == 0 ? n : known + std::min(most, n - known);
    const SearchSortKey key = keys.key;
    const bool ranked = key == SearchSortKey::Folder || key == SearchSortKey::Type;
    SearchColumnRanks& column = keys.column;
    if (ranked) {
        rank_columns(column, hits, end, key, keys.language);
        // More types than 12 bits number: every row's key is made again, once.
        if (keys.id_bits < 32 && column.texts.size() > (std::size_t{1} << keys.id_bits)) {
            keys.id_bits = 32;
            keys.rows.clear();
        }
    }
    const unsigned id_bits = keys.id_bits;
    const unsigned shift = 63 - id_bits;
    const std::uint64_t id_mask = (std::uint64_t{1} << id_bits) - 1;
    const bool ascending = keys.ascending;
    const std::uint32_t* const rank = column.rank.data();
    auto column_id = [&](std::uint64_t i) { return ranked ? column.of_hit[i] : 0; };
    // The whole key: folders first, the column, the name, the found order.
    auto less = [&](std::uint64_t i, std::uint64_t j) {
        const SearchHit& a = hits[i];
        const SearchHit& b = hits[j];
        if (a.is_dir != b.is_dir) return a.is_dir;
        int c = 0;
        if (ranked) {
            const std::uint32_t ra = rank[column.of_hit[i]];
            const std::uint32_t rb = rank[column.of_hit[j]];
            c = ra < rb ? -1 : (ra > rb ? 1 : 0);
        } else {
            c = compare_column(a, b, key);
        }
        if (c == 0) c = compare_bytes(sort_names[i], sort_names[j]);
        if (c != 0) return ascending ? c < 0 : c > 0;
        return i < j;
    };
    // A row's lead as it compares now: for Folder and Type the id becomes
    // the text's current rank, turned over when descending.
    auto lead_now = [&](std::uint64_t lead) {
        if (!ranked) return lead;
        const std::uint32_t r = rank[(lead >> shift) & id_mask];
        return (lead & (kNotFolder | ((std::uint64_t{1} << shift) - 1))) |
               ((std::uint64_t{ascending ? r : ~r} & id_mask) << shift);
    };
    using Row = SearchMergeRow;
    auto row_less = [&](std::uint64_t lead_a, const SearchRowKey& ka, std::uint64_t a, const Row& b) {
        if (lead_a != b.lead) return lead_a < b.lead;
        if (ka.next != b.key.next) return ka.next < b.key.next;
        // Equal keys hold the same folder-or-not and, but for the time, the
        // same column: only the names and the found order are left, and the
        // hits themselves need not be read.
        if (key == SearchSortKey::Modified) return less(a, b.hit);
        const int c = compare_bytes(sort_names[a], sort_names[b.hit]);
        if (c != 0) return ascending ? c < 0 : c > 0;
        return a < b.hit;
    };
    if (keys.rows.size() != known) {
        keys.rows.resize(known);
        for (std::size_t r = 0; r < known; ++r) {
            const std::uint64_t i = order[r];
            keys.rows[r] = row_key(hits[i], key, ascending, sort_names[i], column_id(i), id_bits);
        }
    }
    std::vector<Row>& added = keys.added;
    added.resize(end - known);
    for (std::size_t i = known; i < end; ++i) {
        const SearchRowKey k = row_key(hits[i], key, ascending, sort_names[i], column_id(i), id_bits);
        added[i - known] = Row{k, lead_now(k.lead), i};
    }
    // The order is total (it ends in the found order), so any sort gives the
    // same rows, and merging keeps them.
    std::sort(added.begin(), added.end(), [&](const Row& a, const Row& b) { return row_less(a.lead, a.key, a.hit, b); });
    search_grow(order, keys.order_growth, end);
    search_grow(keys.rows, keys.rows_growth, end);
    // Merged in place from the back: each new hit, largest first, finds its
    // place by binary search and the rows after it move up as one run, so a
    // frame neither allocates nor copies the million rows already kept.
    std::size_t kept = known;
    std::size_t free_end = end;
    for (auto hit = added.rbegin(); hit != added.rend(); ++hit) {
        std::size_t low = 0;
        std::size_t high = kept;
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (row_less(lead_now(keys.rows[mid].lead), keys.rows[mid], order[mid], *hit)) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        const auto from = static_cast<std::ptrdiff_t>(low);
        const auto to = static_cast<std::ptrdiff_t>(kept);
        const auto dest = static_cast<std::ptrdiff_t>(free_end);
        std::move_backward(order.begin() + from, order.begin() + to, order.begin() + dest);
        std::move_backward(keys.rows.begin() + from, keys.rows.begin() + to, keys.rows.begin() + dest);
        free_end -= kept - low;
        --free_end;
        order[free_end] = hit->hit;
        keys.rows[free_end] = hit->key;
        kept = low;
    }
}

}  // namespace varnwick
