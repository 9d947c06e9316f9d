#include "domain/search_results.hpp"

#include <algorithm>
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

int compare_bytes(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_column(const SearchHit& a, const SearchHit& b, SearchSortKey key, const std::string& ka,
                   const std::string& kb) {
    switch (key) {
        case SearchSortKey::Folder:
        case SearchSortKey::Type:
            return compare_bytes(ka, kb);
        case SearchSortKey::Size:
            return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
        case SearchSortKey::Modified:
            if (a.modified == b.modified) return 0;
            if (!a.modified) return -1;
            if (!b.modified) return 1;
            return *a.modified < *b.modified ? -1 : 1;
        case SearchSortKey::Name:
            return 0;
    }
    return 0;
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

std::string search_hit_type_text(const SearchHit& hit) {
    if (hit.is_dir) return *entry_type_text("", FileCategory::None, true);
    const std::string name = search_hit_name(hit);
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : ascii_lower(name.substr(dot + 1));
    return *entry_type_text(ext, category_of_extension(ext), false);
}

std::vector<std::uint64_t> search_sort_order(const SearchHitList& hits, SearchSortKey key, bool ascending) {
    std::vector<std::uint64_t> order;
    SearchSortKeys keys{key, ascending, {}, {}};
    search_sort_order_extend(order, keys, hits);
    return order;
}

void search_sort_order_extend(std::vector<std::uint64_t>& order, SearchSortKeys& keys,
                              const SearchHitList& hits) {
    const std::size_t known = keys.names.size();
    const std::size_t n = hits.size();
    if (n <= known) return;
    const SearchSortKey key = keys.key;
    const bool has_column = key == SearchSortKey::Folder || key == SearchSortKey::Type;
    keys.names.resize(n);
    if (has_column) keys.columns.resize(n);
    for (std::size_t i = known; i < n; ++i) {
        keys.names[i] = sort_text(search_hit_name(hits[i]));
        if (key == SearchSortKey::Folder) keys.columns[i] = sort_text(search_hit_folder(hits[i]));
        if (key == SearchSortKey::Type) keys.columns[i] = sort_text(search_hit_type_text(hits[i]));
    }
    static const std::string kNone;
    const bool ascending = keys.ascending;
    auto less = [&](std::uint64_t i, std::uint64_t j) {
        const SearchHit& a = hits[i];
        const SearchHit& b = hits[j];
        if (a.is_dir != b.is_dir) return a.is_dir;
        int c = compare_column(a, b, key, has_column ? keys.columns[i] : kNone, has_column ? keys.columns[j] : kNone);
        if (c == 0) c = compare_bytes(keys.names[i], keys.names[j]);
        if (c != 0) return ascending ? c < 0 : c > 0;
        return i < j;
    };
    std::vector<std::uint64_t> added(n - known);
    std::iota(added.begin(), added.end(), std::uint64_t{known});
    // The order is total (it ends in the found order), so any sort gives the
    // same rows, and merging keeps them.
    std::stable_sort(added.begin(), added.end(), less);
    if (order.empty()) {
        order = std::move(added);
        return;
    }
    // Merged in place from the back: each new hit, largest first, finds its
    // place by binary search and the rows after it move up as one run, so a
    // frame neither allocates nor copies the million rows already kept.
    std::size_t kept = order.size();
    std::size_t free_end = n;
    order.resize(n);
    for (auto hit = added.rbegin(); hit != added.rend(); ++hit) {
        const auto at = std::lower_bound(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), *hit, less);
        const auto place = static_cast<std::size_t>(at - order.begin());
        std::move_backward(at, order.begin() + static_cast<std::ptrdiff_t>(kept),
                           order.begin() + static_cast<std::ptrdiff_t>(free_end));
        free_end -= kept - place;
        order[--free_end] = *hit;
        kept = place;
    }
}

}  // namespace varnwick
