/*
 * Checks the logic behind the search form and its result list without drawing a frame: form fields
 * become a request or a refusal text, dates are parsed, hits are ordered under a moving selection,
 * and keys, wording and preview marks are worked out. Small helpers feed a FindState to the
 * validator or build a finished run whose hits are set by hand, so no search has to run. Language
 * and time zone are process-wide, so tests whose expected texts or dates depend on them hold a
 * guard object while they run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/find/find_state.hpp"
#include "app/find/find_window.hpp"
#include "support/language_guard.hpp"

using namespace varnwick;
using test::LanguageGuard;

namespace {

// Local dates depend on the time zone; the tests pin one with a clock change.
class BerlinTime {
public:
    BerlinTime() {
        // Copied into a string because setenv may invalidate the pointer getenv returned. With no
        // TZ, saved_ stays empty, which the destructor tells apart from a TZ set to "".
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    // The second tzset is needed too: without it the C library could keep using the Berlin rules
    // after the variable is restored.
    ~BerlinTime() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// `now` is fixed so that age bounds do not depend on the real clock; "/base" is the folder that
// relative roots are joined to.
std::variant<SearchRequest, std::string> validate(const FindState& s, FileTime now = 134000000000000000) {
    return find_validate_filters(s, "/base", now);
}
// A form accepted by mistake shows up as a readable mismatch instead of a bad variant access.
std::string refusal(const FindState& s) {
    auto v = validate(s);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "<accepted>";
}

// Clearing `running` makes the run count as finished; nothing sends events through its channel, so
// the hits stay as given.
std::unique_ptr<SearchRun> run_with(std::vector<SearchHit> hits) {
    auto channel = make_channel<SearchEvent>();
    auto run = std::make_unique<SearchRun>(std::move(channel.receiver), CancelFlag());
    run->hits.assign(std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
    run->running = false;
    return run;
}

SearchHit file(std::string path, std::uint64_t size) { return SearchHit{std::move(path), {}, {}, size, 1, false}; }

}  // namespace

TEST(FindForm, SizeAgeAndRoots) {
    LanguageGuard english;
    FindState s;
    s.size_filter = true;
    // The last value does not fit in 64 bits: it must be refused, not wrapped or clamped.
    for (const char* bad : {"-5", "4.5", "1e3", "", "+", "99999999999999999999"}) {
        s.size_text = bad;
        EXPECT_EQ(refusal(s), "Size must be a non-negative integer") << bad;
    }
    // Outer blanks and a leading plus are accepted. Value and unit stay separate in the request:
    // 42 and 1024, not 43008.
    s.size_text = "  +42 ";
    s.size_unit = 1;
    s.size_cmp = 1;
    auto r = std::get<SearchRequest>(validate(s));
    EXPECT_EQ(r.size_value, 42u);
    EXPECT_EQ(r.size_unit_bytes, 1024u);
    EXPECT_EQ(r.size_cmp, SizeComparison::Equal);

    s = FindState{};
    s.date_mode = 1;
    s.age_text = "7";
    const FileTime now = 134000000000000000;
    // Seven days are 604800 seconds, and a FileTime second has 10,000,000 ticks, so the bound is
    // 133993952000000000.
    EXPECT_EQ(std::get<SearchRequest>(validate(s, now)).modified_from, now - 604800LL * 10000000);
    s.age_text = "99999999999999999999";
    EXPECT_EQ(refusal(s), "File age must be an integer");
    s.age_text = "999999999";
    s.age_unit = 5;  // reaches back before the clock's beginning: no bound
    EXPECT_FALSE(std::get<SearchRequest>(validate(s, now)).modified_from);

    s = FindState{};
    // Entries are split at semicolons and trimmed, and blank ones are dropped. Only "rel/name" is
    // joined to the base; addresses with a scheme and the one starting with two backslashes pass
    // unchanged.
    s.roots = "/abs/folder; ; rel/name;ftp://u@h/x ;d64+ftp://u@h/disks/a.d64;\\\\nas";
    EXPECT_EQ(std::get<SearchRequest>(validate(s)).roots,
              (std::vector<std::string>{"/abs/folder", "/base/rel/name", "ftp://u@h/x", "d64+ftp://u@h/disks/a.d64",
                                        "\\\\nas"}));

    s.text = "кот";
    s.text_on = true;
    s.words_only = true;
    EXPECT_EQ(std::get<SearchRequest>(validate(s)).text, "кот");
    s.text.clear();
    s.text_on = false;
    EXPECT_FALSE(std::get<SearchRequest>(validate(s)).text);
}

TEST(FindForm, DateRange) {
    LanguageGuard english;
    BerlinTime berlin;
    // Berlin is at UTC+1 in winter, so this is 23:00 UTC on 31 January.
    const FileTime midnight = file_time_from_unix(1706742000);  // 01.02.2024 00:00 in Berlin
    EXPECT_EQ(std::get<OptFileTime>(find_parse_date(" 01.02.2024 ", false)), midnight);
    // As the end of a range, a date means its last second, 23:59:59, so files changed during that
    // day still match.
    EXPECT_EQ(std::get<OptFileTime>(find_parse_date("01.02.2024", true)), midnight + 86399LL * 10000000);
    EXPECT_FALSE(std::get<OptFileTime>(find_parse_date("  ", false)));
    // The shape is right but the day does not exist; it must not roll over into March.
    EXPECT_EQ(std::get<std::string>(find_parse_date("31.02.2024", false)),
              "Date “31.02.2024” must be in DD.MM.YYYY format");
    EXPECT_EQ(std::get<std::string>(find_parse_date("1.2", false)), "Date “1.2” must be in DD.MM.YYYY format");

    FindState s;
    s.date_mode = 2;
    EXPECT_EQ(refusal(s), "Specify at least one date");
    s.date_from = "01.02.2024";
    auto r = std::get<SearchRequest>(validate(s));
    EXPECT_EQ(r.modified_from, midnight);
    EXPECT_FALSE(r.modified_to);
}

TEST(FindResults, OrderSelectionAndKeys) {
    FindState s;
    s.run = run_with({file("/d/b", 5), file("/d/a", 9), file("/d/c", 1)});
    find_results_sorted_order(s);
    EXPECT_EQ(s.order, (std::vector<std::uint64_t>{0, 1, 2}));
    // `selected` is a row in `order`, not an index into the hits. Sizes 5, 9, 1 sort to hits 2, 0,
    // 1, so hit 1 moves from row 1 to row 2.
    s.selected = 1;  // "/d/a"
    find_header_click(s, 3);  // size ascending
    EXPECT_EQ(s.order, (std::vector<std::uint64_t>{2, 0, 1}));
    EXPECT_EQ(s.selected, 2u) << "the selection stays on the same hit";
    EXPECT_TRUE(s.scroll_to_selected);
    find_header_click(s, 3);
    EXPECT_EQ(s.order, (std::vector<std::uint64_t>{1, 0, 2}));
    // The third click on a column turns sorting off and returns to the order in which hits were
    // found.
    find_header_click(s, 3);
    EXPECT_EQ(s.sort_dir, 2);
    EXPECT_EQ(s.order, (std::vector<std::uint64_t>{0, 1, 2}));
    // New hits keep the selected item.
    s.sort_dir = 1;
    s.sort_key = 0;
    find_results_sorted_order(s);
    // Held by value, so the comparison does not depend on the hit staying at its address while the
    // list grows.
    const auto selected_hit = find_selected_hit(s)->path;
    s.run->hits.push_back(file("/d/0", 1));
    find_results_sorted_order(s);
    EXPECT_EQ(find_selected_hit(s)->path, selected_hit);

    std::uint64_t sel = 5;
    bool scroll = false;
    FindKeys down;
    down.page_down = true;
    EXPECT_EQ(find_results_keys(down, 8, sel, scroll, 100, false), FindAction::None);
    EXPECT_EQ(sel, 13u);
    // End wins over Home when both are pressed: 100 rows put the selection on row 99.
    FindKeys both;
    both.home = true;
    both.end = true;
    find_results_keys(both, 8, sel, scroll, 100, false);
    EXPECT_EQ(sel, 99u);
    FindKeys enter;
    enter.enter = true;
    // Enter depends on the row count and the last argument. Without rows it starts a search or
    // does nothing, but never goes to a hit.
    EXPECT_EQ(find_results_keys(enter, 8, sel, scroll, 100, true), FindAction::GoTo);
    EXPECT_EQ(find_results_keys(enter, 8, sel, scroll, 0, false), FindAction::Search);
    EXPECT_EQ(find_results_keys(enter, 8, sel, scroll, 0, true), FindAction::None);
}

// Hits that arrive batch by batch are merged into the kept order: for every
// column and direction the rows equal one sort of all hits, with folders,
// equal keys, names differing in case, missing times and archive members.
TEST(FindResults, OrderOfArrivingHitsEqualsOneSortOfAll) {
    std::vector<SearchHit> all;
    for (std::uint64_t i = 0; i < 400; ++i) {
        // Small moduli produce many ties. Hit 13, for example, is "/d6/Name0.txt" with size 12,
        // time 103 and member "x/y1/m.md".
        SearchHit hit{"/d" + std::to_string(i % 7) + "/" + (i % 2 ? "Name" : "name") + std::to_string(i % 13) +
                          (i % 3 ? ".txt" : ".LOG"),
                      {}, {}, (i * 31) % 17, 100 + static_cast<FileTime>(i % 5), i % 9 == 0};
        if (i % 11 == 0) hit.modified.reset();
        if (i % 10 == 3) hit.member = "x/y" + std::to_string(i % 4) + "/m.md";
        all.push_back(std::move(hit));
    }
    // These are prefix lengths, not batch sizes: 1, 1, 35, 23, 40 and 100 hits arrive, then the
    // last 200.
    const std::size_t batches[] = {1, 2, 37, 60, 100, 200};
    for (std::uint8_t key = 0; key < 5; ++key) {
        for (std::uint8_t dir : {std::uint8_t{0}, std::uint8_t{1}}) {
            SCOPED_TRACE(::testing::Message() << "column " << int(key) << " direction " << int(dir));
            FindState s;
            s.run = run_with({});
            s.sort_key = key;
            s.sort_dir = dir;
            for (std::size_t end : batches) {
                // Each longer prefix keeps earlier hits at their indices, so the order kept from
                // the previous round still refers to the same hits.
                s.run->hits.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(end));
                find_results_sorted_order(s);
            }
            s.run->hits.assign(all.begin(), all.end());
            find_results_sorted_order(s);
            EXPECT_EQ(s.order, search_sort_order(SearchHitList(all.begin(), all.end()), static_cast<SearchSortKey>(key), dir == 1,
                                                 current_language()));
        }
    }
}

TEST(FindResults, ActionTexts) {
    LanguageGuard english;
    SearchHit member{"/d/a.zip", "dir/file.txt", {}, 0, {}, false};
    EXPECT_EQ(find_hit_path_text(member), "/d/a.zip › dir\\file.txt");
    // The three hits inside "/d/a.zip" give one location, at its first place, although other files
    // stand between them.
    const SearchHitList hits = {member, {"/d/a.zip", "x", {}, 0, {}, false}, file("/d/b", 1),
                                         {"/d/a.zip", "y", {}, 0, {}, false}, file("/d/c", 1)};
    EXPECT_EQ(find_pane_locations(hits), (std::vector<std::string>{"/d/a.zip", "/d/b", "/d/c"}));
    EXPECT_EQ(find_in_pane_text(3), "In pane: 3 items. “..” — back to the folder");
    EXPECT_EQ(find_in_pane_text(1), "In pane: 1 item. “..” — back to the folder");
    LanguageGuard russian(Language::Russian);
    // Russian plurals follow the last digits: 21 takes the singular and 22 the form for few, but
    // 11 takes the form for many despite ending in 1.
    EXPECT_EQ(find_in_pane_text(21), "В панели: 21 элемент. «..» — вернуться в папку");
    EXPECT_EQ(find_in_pane_text(22), "В панели: 22 элемента. «..» — вернуться в папку");
    EXPECT_EQ(find_in_pane_text(11), "В панели: 11 элементов. «..» — вернуться в папку");

    FindState s;
    s.text = "кот";
    s.text_on = true;
    EXPECT_EQ(find_mark_text(s), "кот");
    // Files found for not containing the text have nothing to mark.
    s.not_contain = true;
    EXPECT_EQ(find_mark_text(s), "");
}

TEST(FindPreviewLines, MarkedRuns) {
    using Runs = std::vector<std::pair<std::string_view, bool>>;
    EXPECT_EQ(preview_line_layout("Кот и кот", "кот", false), (Runs{{"Кот", true}, {" и ", false}, {"кот", true}}));
    EXPECT_EQ(preview_line_layout("Кот и кот", "кот", true), (Runs{{"Кот и ", false}, {"кот", true}}));
    EXPECT_EQ(preview_line_layout("abc", "", false), (Runs{{"abc", false}}));
    // Lower case changes the length of "İ": no marks without match case.
    EXPECT_EQ(preview_line_layout("İstanbul ist", "ist", false), (Runs{{"İstanbul ist", false}}));
    EXPECT_EQ(preview_line_layout("İstanbul ist", "ist", true), (Runs{{"İstanbul ", false}, {"ist", true}}));
}

TEST(FindHeader, StatusLine) {
    LanguageGuard english;
    FindState s;
    EXPECT_EQ(find_status_text(s), "by name, content and properties · Alt+F7");
    s.run = run_with({file("/a", 1)});
    // 1260 ms is shown rounded to one decimal, as 1.3 s.
    s.run->elapsed = std::chrono::milliseconds(1260);
    s.run->files_checked = 10;
    s.run->folders_scanned = 2;
    s.run->stopped = true;
    s.run->unreadable = 3;
    EXPECT_EQ(find_status_text(s), "stopped, found 1 in 1.3 s · files scanned: 10, folders: 2 · inaccessible: 3");
}
