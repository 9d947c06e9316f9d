/*
 * Holds the logic behind the Find form and its result list, without drawing anything. One half
 * checks the typed filters and turns them into a SearchRequest, or into a message for the user.
 * The other half maintains `order`, which maps each shown row to the index of a hit, and the
 * selected row with it. That order has to be refreshed after hits arrive or the sort choice
 * changes, before the selected hit is looked up. Small helpers give the texts and paths that the
 * dialog hands on.
 */
#include "app/find/find_state.hpp"

#include <ctime>
#include <set>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/search_results.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Gives the instant of a local wall-clock time, or nothing if the clock never shows it. The day
// and month count from 1 and the year is the full one; they are shifted here to what std::tm
// expects.
std::optional<FileTime> local_instant(int day, int month, int year, int seconds_into_day) {
    // Both readings of the wall-clock time are tried: a time the clock skips
    // fits neither, an ambiguous one fits both and the earlier is taken.
    std::optional<std::time_t> best;
    for (int dst : {0, 1}) {
        std::tm tm{};
        tm.tm_mday = day;
        tm.tm_mon = month - 1;
        tm.tm_year = year - 1900;
        tm.tm_hour = seconds_into_day / 3600;
        tm.tm_min = seconds_into_day / 60 % 60;
        tm.tm_sec = seconds_into_day % 60;
        tm.tm_isdst = dst;
        const std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1)) continue;
        // mktime does not refuse a skipped time or an unfitting summer-time flag but shifts the
        // result, so 02:30 may come back as 03:30. Converting back and comparing every field
        // rejects such results.
        std::tm back{};
        localtime_r(&t, &back);
        if (back.tm_mday != day || back.tm_mon != month - 1 || back.tm_year != year - 1900 ||
            back.tm_hour * 3600 + back.tm_min * 60 + back.tm_sec != seconds_into_day) {
            continue;
        }
        if (!best || t < *best) best = t;
    }
    if (!best) return std::nullopt;
    return file_time_from_unix(static_cast<std::int64_t>(*best));
}

// The month is checked before it indexes the table. February has 29 days in 2024 and 2000, but 28
// in 1900.
bool valid_date(int day, int month, int year) {
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

std::unique_ptr<FindState> find_state_new(bool include_hidden) {
    auto state = std::make_unique<FindState>();
    state->include_hidden = include_hidden;
    return state;
}

// Accepts decimal digits after an optional "+". An empty text, a lone "+", any other character and
// a number above 64 bits give nothing; the caller trims spaces.
std::optional<std::uint64_t> find_parse_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, as the product itself would wrap. With UINT64_MAX ending in
        // ...1615, the value 1844674407370955161 may still take the digit 5, but not 6.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The string alternative is the message for the user. An empty text is no error but an absent
// limit, which find_validate_filters relies on for ranges open at one end.
std::variant<OptFileTime, std::string> find_parse_date(std::string_view text, bool end_of_day) {
    const std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.empty()) return OptFileTime{};
    auto refuse = [&] { return trf("Date “{}” must be in DD.MM.YYYY format", trimmed); };
    int parts[3] = {0, 0, 0};
    std::size_t part = 0;
    std::size_t digits = 0;
    for (char c : trimmed) {
        if (c == '.') {
            if (digits == 0 || ++part > 2) return refuse();
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 4) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits;
        } else {
            return refuse();
        }
    }
    if (part != 2 || digits == 0 || !valid_date(parts[0], parts[1], parts[2])) return refuse();
    // 86399 is 23:59:59, so the closing day of a range is included up to its last second.
    return local_instant(parts[0], parts[1], parts[2], end_of_day ? 86399 : 0);
}

// Returns the message of the first filter that fails, so the caller never gets a half-filled
// request. Filters that are switched off are not parsed, and bad text left in them does no harm.
std::variant<SearchRequest, std::string> find_validate_filters(const FindState& state, std::string_view base_folder,
                                                               FileTime now) {
    SearchRequest r;
    if (state.text_on && !state.text.empty()) r.text = state.text;
    r.text_case = state.text_case;
    r.whole_words = state.words_only;
    r.text_regex = state.text_regex;
    r.not_contain = state.not_contain;
    r.other_encodings = state.other_encodings;

    if (state.size_filter) {
        auto value = find_parse_number(trim_unicode_space(state.size_text));
        if (!value) {
            return std::string(tr("Size must be a non-negative integer"));
        }
        r.size_value = *value;
        // The stored choices are plain numbers; they are capped so that the cast gives a known
        // value and the table below is not read past its end.
        r.size_cmp = static_cast<SizeComparison>(std::min<std::uint8_t>(state.size_cmp, 2));
        r.size_unit_bytes = kSizeUnitBytes[std::min<std::uint64_t>(state.size_unit, 3)];
    } else {
        r.size_cmp = SizeComparison::None;
    }

    if (state.date_mode == 1) {
        auto age = find_parse_number(trim_unicode_space(state.age_text));
        if (!age) return std::string(tr("File age must be an integer"));
        using Wide = unsigned __int128;
        // 128 bits are used because a large typed age times the unit and the ticks per second can
        // exceed 64 bits. An age of 2 with a unit of 60 s is 120 s, or 1,200,000,000 ticks,
        // subtracted from `now`.
        const Wide seconds = Wide{*age} * kAgeUnitSeconds[std::min<std::uint64_t>(state.age_unit, 5)];
        const Wide ticks = seconds * 10'000'000u;
        // An age reaching back before time zero sets no lower limit, instead of giving a negative
        // time.
        if (ticks <= static_cast<Wide>(INT64_MAX) && static_cast<std::int64_t>(ticks) <= now) {
            r.modified_from = now - static_cast<std::int64_t>(ticks);
        }
    } else if (state.date_mode == 2) {
        auto from = find_parse_date(state.date_from, false);
        if (auto* message = std::get_if<std::string>(&from)) return std::move(*message);
        auto to = find_parse_date(state.date_to, true);
        if (auto* message = std::get_if<std::string>(&to)) return std::move(*message);
        r.modified_from = std::get<OptFileTime>(from);
        r.modified_to = std::get<OptFileTime>(to);
        // One open end is fine, but a range open at both ends would filter nothing, so it is
        // refused.
        if (!r.modified_from && !r.modified_to) {
            return std::string(tr("Specify at least one date"));
        }
    }

    // Splits the roots at semicolons and skips blank pieces. With the base D:\x, "C:\a; ; b" gives
    // C:\a and b joined to D:\x. Without a base folder a piece is taken as typed. The last piece
    // has no semicolon after it and ends the loop.
    std::string_view rest = state.roots;
    while (true) {
        const std::size_t semi = rest.find(';');
        const std::string_view piece = trim_unicode_space(rest.substr(0, semi));
        if (!piece.empty()) {
            // Servers, share lists and disk images on servers stand by themselves.
            if (base_folder.empty() || place_classes(piece).kind != LocationKind::Local || path_is_absolute(piece)) {
                r.roots.emplace_back(piece);
            } else {
                r.roots.push_back(path_join(base_folder, piece));
            }
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    r.mask = state.mask;
    r.name_regex = state.name_regex;
    r.name_case = state.name_case;
    r.include_hidden = state.include_hidden;
    r.search_zip = state.search_zip;
    r.scope = static_cast<SearchScope>(std::min<std::uint8_t>(state.scope, 2));
    r.max_depth = state.max_depth;
    return r;
}

// Rebuilds or extends `order` so that it fits the hits and the sort choice. The direction is 1 for
// ascending, 0 for descending and 2 for the order found; 3 in `order_dir` means that nothing valid
// has been built. Cheap to call each frame, as it returns at once when nothing has changed.
void find_results_sorted_order(FindState& state) {
    const std::uint64_t n = state.run ? state.run->hits.size() : 0;
    // In found order the column does not matter, so a different `sort_key` alone is no new choice
    // there.
    const bool same_choice = (state.sort_dir == 2 && state.order_dir == 2) ||
                             (state.sort_dir != 2 && state.order_dir != 2 && state.sort_key == state.order_key &&
                              state.sort_dir == state.order_dir);
    if (state.order_dir != 3 && n == state.order_count && same_choice) return;
    const bool choice_changed = state.order_dir != 3 && !same_choice;
    const bool was_inside = state.selected < state.order.size();
    // Rows move when the order changes but a hit keeps its index, so the selection is remembered
    // by index and looked up again below.
    const std::uint64_t remembered = was_inside ? state.order[state.selected] : 0;

    std::vector<std::uint64_t> order;
    if (!state.run || state.sort_dir == 2) {
        // Found order: the rows kept are already the first hits in order.
        if (state.order_dir == 2 && same_choice && state.order.size() == state.order_count && n >= state.order_count) {
            order = std::move(state.order);
        } else {
            state.sort_keys = SearchSortKeys{};
        }
        // Only the new rows are filled in: with 3 kept and 5 hits, the indexes 3 and 4 are added.
        // A rebuild starts from an empty order, and thus from 0.
        const std::uint64_t from = order.size();
        search_grow(order, state.sort_keys.order_growth, n);
        for (std::uint64_t i = from; i < n; ++i) order[i] = i;
    } else {
        const auto key = static_cast<SearchSortKey>(std::min<std::uint8_t>(state.sort_key, 4));
        const bool ascending = state.sort_dir == 1;
        // More hits of the same run under the same choice: merged into the
        // order kept, instead of sorting every hit again each frame.
        const bool growing = state.order_dir != 3 && same_choice && n > state.order_count &&
                             state.order.size() == state.order_count &&
                             state.sort_keys.rows.size() == state.order_count && state.sort_keys.key == key &&
                             state.sort_keys.ascending == ascending && state.sort_keys.language == current_language();
        // If any condition above fails, the order starts empty with fresh sort keys, since kept
        // rows can be merged into only while the keys still match them.
        if (growing) {
            order = std::move(state.order);
        } else {
            state.sort_keys = SearchSortKeys(key, ascending, current_language());
        }
        // Hits put in without the search thread (none in a normal run) get
        // their sort names here.
        search_fill_sort_names(*state.run);
        const auto& names = state.run->sort_names;
        const SearchHitList& hits = state.run->hits;
        // A batch larger than a frame can merge is taken over the next
        // frames; the rows shown meanwhile are the hits merged so far.
        search_sort_order_extend(order, state.sort_keys, hits, names, search_merge_step(order.size()));
    }
    if (was_inside && !order.empty()) {
        for (std::uint64_t r = 0; r < order.size(); ++r) {
            if (order[r] == remembered) {
                state.selected = r;
                // The list scrolls to the selection after a new sort choice, but not when hits
                // merely arrive, so a running search does not pull the list away from where the
                // user is reading.
                if (choice_changed) state.scroll_to_selected = true;
                break;
            }
        }
    }
    // Counts the rows merged, not the hits. While some hits still wait, the two differ, so the
    // next call does not return early and goes on merging.
    state.order_count = order.size();
    state.order = std::move(order);
    state.order_key = state.sort_key;
    state.order_dir = state.sort_dir;
}

// Gives a copy that does not depend on the run. There is none if the selected row is not in the
// order, as with no results or a hit not merged yet, or if its index lies past the hits.
std::optional<SearchHit> find_selected_hit(const FindState& state) {
    if (!state.run || state.selected >= state.order.size()) return std::nullopt;
    const std::uint64_t index = state.order[state.selected];
    if (index >= state.run->hits.size()) return std::nullopt;
    return state.run->hits[index];
}

// Clicks on one column go from ascending to descending to found order, then round again; another
// column starts ascending. The order is rebuilt at once, so the selection already fits the new
// choice on return.
void find_header_click(FindState& state, std::uint8_t column) {
    if (state.sort_dir == 1 && state.sort_key == column) {
        state.sort_dir = 0;
    } else if (state.sort_dir == 0 && state.sort_key == column) {
        state.sort_dir = 2;
    } else {
        state.sort_key = column;
        state.sort_dir = 1;
    }
    find_results_sorted_order(state);
}

// Moves the selection and names the action the keys ask for. If several movement keys are down,
// the last one tested wins. An action pressed in the same frame applies to the row just moved to.
FindAction find_results_keys(const FindKeys& keys, std::uint64_t page, std::uint64_t& selected,
                             bool& scroll_to_selected, std::uint64_t hit_count, bool running) {
    std::optional<std::int64_t> target;
    const auto s = static_cast<std::int64_t>(selected);
    const auto p = static_cast<std::int64_t>(page);
    if (keys.up) target = s - 1;
    if (keys.down) target = s + 1;
    if (keys.page_up) target = s - p;
    if (keys.page_down) target = s + p;
    if (keys.home) target = 0;
    if (keys.end) target = static_cast<std::int64_t>(hit_count) - 1;
    if (target && hit_count > 0) {
        // The target is signed so that moving up from row 0 gives -1 and is clamped to 0. With 5
        // hits, a page of 9 down from row 1 aims at 10 and lands on 4.
        selected = static_cast<std::uint64_t>(std::clamp<std::int64_t>(*target, 0, static_cast<std::int64_t>(hit_count) - 1));
        scroll_to_selected = true;
    }
    if (hit_count > 0) {
        if (keys.f3) return FindAction::View;
        if (keys.f4) return FindAction::Edit;
        if (keys.enter) return FindAction::GoTo;
    } else if (!running && keys.enter) {
        return FindAction::Search;
    }
    return FindAction::None;
}

// The member is shown with backslashes after the archive: D:\a.zip with docs/x.txt becomes
// "D:\a.zip › docs\x.txt".
std::string find_hit_path_text(const SearchHit& hit) {
    if (!hit.member) return hit.path;
    std::string member = *hit.member;
    std::replace(member.begin(), member.end(), '/', '\\');
    return hit.path + " › " + member;
}

// Hits inside one archive share its path, so the archive is listed once. The set only detects
// repeats; the result keeps the order found.
std::vector<std::string> find_pane_locations(const SearchHitList& hits) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& hit : hits) {
        if (seen.insert(hit.path).second) out.push_back(hit.path);
    }
    return out;
}

std::string find_in_pane_text(std::uint64_t count) {
    const std::string items = trn(count, "{} item", "{} items", count);
    return trf("In pane: {}. “..” — back to the folder", items);
}

// The text to mark in the preview, empty when there is nothing literal to mark: a regular
// expression is a pattern, and a "not contain" search finds files without the text.
std::string find_mark_text(const FindState& state) {
    if (!state.text_on || state.text_regex || state.not_contain) return {};
    return state.text;
}

}  // namespace varnwick
