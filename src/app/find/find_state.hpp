#pragma once
// The Find files dialog's state and the rules that need no window: the form
// turned into a search request, the display order of the results, the keys
// of the results list, and the texts of the actions on a result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/search_request.hpp"
#include "domain/search_results.hpp"
#include "infra/search/find_preview.hpp"
#include "infra/search/search_run.hpp"

namespace varnwick {

enum class FindAction : std::uint8_t {
    Search = 0,
    Stop = 1,
    Close = 2,
    NewSearch = 3,
    GoTo = 4,
    View = 5,
    Edit = 6,
    Open = 7,
    CopyPath = 8,
    ShowInPane = 9,
    None = 10,
};

// A text field of the form that is to take the keyboard in the next frame.
enum class FindField : std::uint8_t { None, Mask, Contents };

struct FindPreviewKey {
    std::string path;
    std::optional<std::string> member;
};

struct FindState {
    std::optional<std::uint64_t> max_depth;
    FindPreview preview;
    std::unique_ptr<SearchRun> run;
    std::string roots;
    std::string mask;
    std::string text;
    std::string size_text;
    std::string age_text = "7";
    std::string date_from;
    std::string date_to;
    std::string base_location;
    std::string pane_title;
    std::vector<std::uint64_t> order;
    // The keys `order` was sorted by, for merging hits that arrive later.
    SearchSortKeys sort_keys;
    std::optional<FindPreviewKey> preview_key;
    std::optional<std::string> error;
    std::uint64_t order_count = 0;
    std::uint8_t order_key = 0;
    std::uint8_t order_dir = 3;  // 3: never computed
    std::uint64_t size_unit = 2;
    std::uint64_t age_unit = 2;
    std::uint64_t selected = 0;
    float list_scroll = 0.0f;
    float list_height = 300.0f;
    std::uint8_t sort_key = 0;
    std::uint8_t sort_dir = 2;  // 1 ascending, 0 descending, 2 found order
    bool name_regex = false;
    bool name_case = false;
    bool include_hidden = false;
    bool search_zip = false;
    bool text_on = false;
    bool text_case = false;
    bool words_only = false;
    bool text_regex = false;
    bool not_contain = false;
    bool other_encodings = false;
    bool size_filter = false;
    bool filters_open = false;
    bool focus_form = true;
    FindField refocus = FindField::None;
    bool scroll_to_selected = false;
    std::uint8_t scope = 0;
    std::uint8_t size_cmp = 2;
    std::uint8_t date_mode = 0;
    // The preview being read for the selected result, off the interface thread.
    std::shared_ptr<FindPreviewLoader> preview_loader;
};

std::unique_ptr<FindState> find_state_new(bool include_hidden);

inline constexpr std::uint64_t kSizeUnitBytes[4] = {1, 1024, 1048576, 1073741824};
inline constexpr std::uint64_t kAgeUnitSeconds[6] = {60, 3600, 86400, 604800, 2592000, 31536000};

// An optional "+" and decimal digits, at most 2^64 - 1.
std::optional<std::uint64_t> find_parse_number(std::string_view text);
// Local midnight (or 23:59:59) of a DD.MM.YYYY date; none for an empty text
// or a time the clock skips; the message for a text that is no date.
std::variant<OptFileTime, std::string> find_parse_date(std::string_view text, bool end_of_day);
// The request of the form, or the message why it cannot be made. `now` is the
// current time as a Windows file time.
std::variant<SearchRequest, std::string> find_validate_filters(const FindState& state, std::string_view base_folder,
                                                               FileTime now);

// Brings `order` up to date with the hits and the sort choice.
void find_results_sorted_order(FindState& state);
std::optional<SearchHit> find_selected_hit(const FindState& state);
// A click on the head of column `column`: ascending, descending, found order.
void find_header_click(FindState& state, std::uint8_t column);

struct FindKeys {
    bool up = false, down = false, page_up = false, page_down = false, home = false, end = false;
    bool f3 = false, f4 = false, enter = false;
};
FindAction find_results_keys(const FindKeys& keys, std::uint64_t page, std::uint64_t& selected,
                             bool& scroll_to_selected, std::uint64_t hit_count, bool running);

// The path the user copies: an archive member after " › ", with "\".
std::string find_hit_path_text(const SearchHit& hit);
// Every hit's location once, in found order (an archive once for its members).
std::vector<std::string> find_pane_locations(const SearchHitList& hits);
// "In pane: {}. “..” — back to the folder" with the count of items.
std::string find_in_pane_text(std::uint64_t count);
// The contents text the preview marks: none for patterns and "does not contain".
std::string find_mark_text(const FindState& state);

}  // namespace varnwick
