/*
 * Checks how search hits are named, sorted and filtered, and how the arrays behind a growing
 * result list are enlarged. The sorting tests build hits with small helpers and compare index
 * orders, never the hits themselves, so rows with equal names can still be told apart. The larger
 * ones compute the expected order with a plain stable sort and then feed the same hits to the
 * stepwise sort, which carries its state in an order vector and a keys object from call to call.
 * The filter tests put single sizes, times and text ranges against a request, mostly at the edges
 * of the allowed values.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <numeric>

#include "domain/language.hpp"
#include "domain/search_filters.hpp"
#include "domain/search_results.hpp"
#include "domain/unicode_text.hpp"

using namespace varnwick;

namespace {

// With no time given the hit has an empty modified value, which is a different thing from a time
// of 0 in the sorts and date filters below.
SearchHit file(std::string path, std::uint64_t size = 0, OptFileTime modified = std::nullopt) {
    return SearchHit{std::move(path), std::nullopt, std::nullopt, size, modified, false};
}
// Folders get size 0 and time 1, the same for each of them, so sorting folders by size or time is
// decided by their names.
SearchHit folder(std::string path) { return SearchHit{std::move(path), std::nullopt, std::nullopt, 0, 1, true}; }
SearchHit member(std::string archive, std::string m, bool dir = false) {
    return SearchHit{std::move(archive), std::move(m), std::nullopt, 0, std::nullopt, dir};
}

// Renders each row as name#index, for example "A.txt#2". The index is the position in the input,
// so the result shows which of two hits came first when their names differ only in case.
std::vector<std::string> shown(const SearchHitList& hits, SearchSortKey key, bool ascending) {
    std::vector<std::string> out;
    for (auto i : search_sort_order(hits, key, ascending, Language::English)) out.push_back(search_hit_name(hits[i]) + "#" + std::to_string(i));
    return out;
}

}  // namespace

// Paths and archive members are split by different rules. The server folder is shown without its
// port. A member's inner folders follow the archive path after " › " with backslashes between
// them, yet a backslash within a stored member name is an ordinary character and splits nothing.
// The trailing slash of a folder member is dropped before the name is taken, so "x/y/" gives "y".
// The ill-formed byte \xFF must come through the name unchanged.
TEST(SearchHits, NamesFoldersAndTypes) {
    const auto type_text = [](const SearchHit& hit) { return search_hit_type_text(hit, Language::English); };
    EXPECT_EQ(search_hit_name(file("/data/a b.txt")), "a b.txt");
    EXPECT_EQ(search_hit_folder(file("/data/a b.txt")), "/data");
    EXPECT_EQ(search_hit_name(file("/data/bad\xFF.txt")), "bad\xFF.txt");
    EXPECT_EQ(search_hit_name(file("sftp://u@h:22/srv/x.log")), "x.log");
    EXPECT_EQ(search_hit_folder(file("sftp://u@h:22/srv/x.log")), "sftp://u@h/srv");
    EXPECT_EQ(search_hit_name(member("/d/a.zip", "a.txt")), "a.txt");
    EXPECT_EQ(search_hit_folder(member("/d/a.zip", "a.txt")), "/d/a.zip");
    EXPECT_EQ(search_hit_folder(member("/d/a.zip", "x/y/a.txt")), "/d/a.zip › x\\y");
    EXPECT_EQ(search_hit_name(member("/d/a.zip", "x/y/", true)), "y");
    EXPECT_EQ(type_text(member("/d/a.zip", "x/y/", true)), "File folder");
    EXPECT_EQ(search_hit_type_text(member("/d/a.zip", "x/y/", true), Language::Russian), "Папка с файлами");
    EXPECT_EQ(search_hit_name(member("/d/a.zip", "x\\y\\b.txt")), "x\\y\\b.txt");
    EXPECT_EQ(search_hit_folder(member("/d/a.zip", "x\\y\\b.txt")), "/d/a.zip");
    // A leading dot starts no extension, so .gitignore has the type of a file without one. Only
    // the last extension counts, in either case: archive.TAR.GZ has the type of x.gz.
    EXPECT_EQ(type_text(file("/d/.gitignore")), type_text(file("/d/noext")));
    EXPECT_EQ(type_text(file("/d/archive.TAR.GZ")), type_text(file("/d/x.gz")));
}

// Folders stay ahead of files in both directions, and only the order within each group turns
// round. Names compare without regard to case, so A.txt#2 and a.TXT#4 are equal by name and keep
// their input order even when descending; simply reversing the ascending result would swap them.
TEST(SearchHits, SortOrders) {
    using S = std::vector<std::string>;
    const SearchHitList hits = {
        file("/d/b.txt", 10, 5), folder("/d/Zeta"), file("/d/A.txt", 10, std::nullopt),
        folder("/d/alpha"),      file("/d/a.TXT", 3, 7), file("/d/c.bin", 10, 5),
    };
    EXPECT_EQ(shown(hits, SearchSortKey::Name, true), (S{"alpha#3", "Zeta#1", "A.txt#2", "a.TXT#4", "b.txt#0", "c.bin#5"}));
    EXPECT_EQ(shown(hits, SearchSortKey::Name, false), (S{"Zeta#1", "alpha#3", "c.bin#5", "b.txt#0", "A.txt#2", "a.TXT#4"}));
    // Equal sizes fall back to the name, and the name follows the chosen direction too. Three
    // files have size 10, so descending lists c.bin, b.txt, A.txt and then a.TXT with size 3.
    EXPECT_EQ(shown(hits, SearchSortKey::Size, false), (S{"Zeta#1", "alpha#3", "c.bin#5", "b.txt#0", "A.txt#2", "a.TXT#4"}));
    EXPECT_EQ(shown(hits, SearchSortKey::Size, true), (S{"alpha#3", "Zeta#1", "a.TXT#4", "A.txt#2", "b.txt#0", "c.bin#5"}));
    // A missing time sorts below any real one: A.txt#2 leads the files when ascending and ends the
    // list when descending.
    EXPECT_EQ(shown(hits, SearchSortKey::Modified, true), (S{"alpha#3", "Zeta#1", "A.txt#2", "b.txt#0", "c.bin#5", "a.TXT#4"}));
    EXPECT_EQ(shown(hits, SearchSortKey::Modified, false), (S{"Zeta#1", "alpha#3", "a.TXT#4", "c.bin#5", "b.txt#0", "A.txt#2"}));
    EXPECT_EQ(shown(hits, SearchSortKey::Type, true).front(), "alpha#3");
    // No hits give an empty order, and a single hit gives just index 0.
    EXPECT_TRUE(search_sort_order({}, SearchSortKey::Name, true, Language::English).empty());
    EXPECT_EQ(search_sort_order({file("/x")}, SearchSortKey::Folder, false, Language::English), std::vector<std::uint64_t>{0});
}

// Rows compare by a packed leading key first and by the hits only where
// those are equal. Against a plain sort by the whole key, for every column
// and direction, merged in steps of a few hits: names sharing their first 8
// or 16 bytes, Cyrillic letters across those bounds, names equal but for
// case, equal sizes, sizes near 2^64, no time and the earliest time; folders
// that share long beginnings, differ only in case or by an ill-formed byte,
// lie in archives or on a server, and keep arriving in scrambled order (each
// new one sorts among those seen before). Then many hits whose names share
// more bytes than a row's key holds, spread over few folders and types, with
// folders and types that first show up late and sort before, between and
// after those seen so far.
TEST(SearchHits, MergedInStepsSortsAsOneSortByTheWholeKey) {
    std::vector<SearchHit> all;
    const std::string names[] = {"common-prefix-0123456789-b", "common-prefix-0123456789-a", "Common-Prefix-0123456789-A",
                                 "common-p",  "common-pr", "common-prefix-01", "common-prefix-0", "ЖЖЖЖЖЖЖЖя",
                                 "ЖЖЖЖЖЖЖЖЯ", "жжжжжжжжа", "ЖЖЖЖЖЖЖ", "a",  "A", "", "b\xFF", "b\xFE",
                                 "12345678az", "12345678ba", "0123456789abcdefz", "0123456789abcdeFa"};
    const std::string folders[] = {"/d0", "/D0", "/d1", "/data/projects/shared-folder-name/b",
                                   "/data/projects/shared-folder-name/A", "/data/projects/shared-folder-name/a",
                                   "/data/projects/shared-folder-name", "/data/projects/shared-folder-name-2",
                                   "/Папка", "/папка/я", "/bad\xFF", "/bad\xFE", "sftp://u@h:22/srv"};
    const std::uint64_t sizes[] = {0, 1, UINT64_MAX, UINT64_MAX - 1, std::uint64_t{1} << 63, 7};
    const OptFileTime times[] = {std::nullopt, INT64_MIN, INT64_MIN + 1, -1, 0, INT64_MAX, 5};
    // The list lengths (20 names, 13 folders, 6 sizes, 7 times) differ so that the columns drift
    // against each other over the 160 rows. Multiplying by 7 visits the 13 folders out of order:
    // 0, 7, 1, 8, 2 and so on. Each fifth row goes one level deeper, and each ninth is marked as a
    // folder.
    for (std::size_t i = 0; i < 160; ++i) {
        SearchHit hit{folders[i * 7 % std::size(folders)] + (i % 5 == 0 ? "/sub" + std::to_string(i % 4) : "") + "/" +
                          names[i % std::size(names)] + (i % 4 == 0 ? ".TXT" : ""),
                      {}, {}, sizes[i % std::size(sizes)], times[i % std::size(times)], i % 9 == 0};
        // Turns some hits into archive members, which makes the path the archive. Row 4 becomes
        // the member "inner/Common-Prefix-0123456789-A" of "/d1/common-pr.TXT".
        if (i % 13 == 4) hit.member = "inner/" + names[(i / 2) % std::size(names)];
        all.push_back(std::move(hit));
    }
    const std::string tails[] = {"", "1", "10", "2", "Б", "б", "a", "A", "1.x"};
    const std::string early_types[] = {".txt", ".TXT", ".cpp", ""};
    const std::string late_types[] = {".zip", ".a", ".ж", ".md", ".~", ".Cpp"};
    const std::string late_folders[] = {"", "/a", "/data/projects/shared-folder-name/0", "/zz", "/Я", "/D0/x", "/d0"};
    // The first 130 rows use three folders and a few types, so the later ones bring in values the
    // keys have not met. Row 132, for instance, lies in "/data/projects/shared-folder-name/0" and
    // ends in "a.zip". All names begin with the same 20 bytes, which leaves the tails and types to
    // tell them apart.
    for (std::size_t i = 0; i < 260; ++i) {
        const bool late = i >= 130;
        const std::string& in = late && i % 3 == 0 ? late_folders[i * 5 % std::size(late_folders)] : folders[i % 3];
        const std::string& type = late && i % 2 == 0 ? late_types[i * 7 % std::size(late_types)] : early_types[i % 4];
        all.push_back(SearchHit{in + "/IMG_20230512_123456_" + tails[i * 7 % std::size(tails)] + type, {}, {},
                                i % 3, times[i % 4], i % 17 == 0});
    }
    const SearchHitList hits(all.begin(), all.end());
    // The views in sort_names point into these strings, so the strings must not move while the
    // list grows. A deque leaves its elements in place on emplace_back. A vector would move them
    // when it reallocates, and views of short strings kept inside the string object would then
    // dangle.
    std::deque<std::string> texts;
    std::deque<std::string_view> sort_names;
    for (const auto& hit : hits) sort_names.push_back(texts.emplace_back(search_hit_sort_name(hit)));
    // Types sort by their texts in the language asked for ("PNG Image" but
    // "Изображение PNG").
    const std::pair<SearchSortKey, Language> columns[] = {
        {SearchSortKey::Name, Language::English}, {SearchSortKey::Folder, Language::English},
        {SearchSortKey::Size, Language::English}, {SearchSortKey::Modified, Language::English},
        {SearchSortKey::Type, Language::English}, {SearchSortKey::Type, Language::Russian},
    };
    for (const auto& [key, language] : columns) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "column " << int(key) << " ascending " << ascending << " language "
                                              << int(language));
            // Gives the text that leads the comparison for the Folder and Type columns. The other
            // columns get an empty string for each hit, so they compare equal here and the size,
            // time or name decides further down. Ill-formed bytes are made valid before
            // lower-casing.
            auto column = [&](const SearchHit& hit) {
                if (key == SearchSortKey::Folder) return full_lower(to_valid_utf8(search_hit_folder(hit)));
                if (key == SearchSortKey::Type) return full_lower(to_valid_utf8(search_hit_type_text(hit, language)));
                return std::string();
            };
            std::vector<std::uint64_t> expected(hits.size());
            std::iota(expected.begin(), expected.end(), 0);
            // Being stable, this sort leaves fully equal rows in index order, which is also what
            // the sort under test has to do.
            std::stable_sort(expected.begin(), expected.end(), [&](std::uint64_t i, std::uint64_t j) {
                const SearchHit& a = hits[i];
                const SearchHit& b = hits[j];
                // Decided before the direction is looked at, so folders come first when descending
                // as well.
                if (a.is_dir != b.is_dir) return a.is_dir;
                auto by = [&](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
                int c = by(column(a), column(b));
                if (c == 0 && key == SearchSortKey::Size) c = by(a.size, b.size);
                // An empty optional is less than any value, so a hit without a time sorts before
                // one with INT64_MIN. The two must not end up with the same key.
                if (c == 0 && key == SearchSortKey::Modified) c = by(a.modified, b.modified);
                if (c == 0) c = by(sort_names[i], sort_names[j]);
                // Descending asks for c > 0 instead of negating the ascending answer. Negating
                // would call equal rows less than each other, which breaks the strict ordering
                // std::stable_sort requires.
                return ascending ? c < 0 : c > 0;
            });
            EXPECT_EQ(search_sort_order(hits, key, ascending, language), expected);
            // There are 420 hits. After the first 10, a step of 7 does not divide the remaining
            // 410, and neither does 64, so the last merge is a short one; a step of 1 merges row
            // by row.
            for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
                std::vector<std::uint64_t> order;
                // The keys keep what they learned from earlier calls, so each run needs its own
                // object, used with the same order vector until the end.
                SearchSortKeys keys(key, ascending, language);
                const SearchHitList first(hits.begin(), hits.begin() + 10);
                // With an empty order the step is not applied: the 10 rows are sorted in one go
                // even when the step is 1. The list passed may be shorter than sort_names, as rows
                // are matched by index. Later calls pass a longer list that begins with the same
                // hits.
                search_sort_order_extend(order, keys, first, sort_names, step);
                EXPECT_EQ(order.size(), 10u) << "the first rows are sorted at once";
                while (order.size() < hits.size()) {
                    const std::size_t before = order.size();
                    search_sort_order_extend(order, keys, hits, sort_names, step);
                    // This has to stop the test on failure, because a call that added no rows
                    // would keep the loop running for ever.
                    ASSERT_EQ(order.size(), std::min(hits.size(), before + step));
                }
                EXPECT_EQ(order, expected) << "step " << step;
            }
        }
    }
}

// More types than the rows' keys first make room for: the keys are made
// again once the types outgrow it, merged in steps before and after that.
TEST(SearchHits, MoreTypesThanTheKeysFirstHold) {
    SearchHitList hits;
    // As 4507 is prime and does not divide 7919, the first 4507 rows all have different extensions
    // in scrambled order (0, 3412, 2317 and so on). The remaining 1493 rows repeat earlier ones,
    // so equal types occur as well.
    for (std::size_t i = 0; i < 6000; ++i) {
        hits.push_back(file("/d/same-long-name-for-all." + std::to_string(i * 7919 % 4507), i % 5));
    }
    std::deque<std::string> texts;
    std::deque<std::string_view> sort_names;
    std::vector<std::string> types;
    for (const auto& hit : hits) {
        sort_names.push_back(texts.emplace_back(search_hit_sort_name(hit)));
        types.push_back(full_lower(to_valid_utf8(search_hit_type_text(hit, Language::English))));
    }
    for (bool ascending : {true, false}) {
        std::vector<std::uint64_t> expected(hits.size());
        std::iota(expected.begin(), expected.end(), 0);
        // Comparing the type alone is enough here. The names differ only in the extension, so rows
        // with the same extension also have the same name and fall back to index order, and none
        // of the hits is a folder.
        std::stable_sort(expected.begin(), expected.end(), [&](std::uint64_t i, std::uint64_t j) {
            return ascending ? types[i] < types[j] : types[j] < types[i];
        });
        std::vector<std::uint64_t> order;
        SearchSortKeys keys(SearchSortKey::Type, ascending, Language::English);
        // Starts with 1000 rows sorted at once; the loop then goes to 2500, 4000, 5500 and 6000.
        // The number of types seen keeps rising until row 4507, so the keys have to cope with new
        // types in several of the merges.
        search_sort_order_extend(order, keys, SearchHitList(hits.begin(), hits.begin() + 1000), sort_names);
        while (order.size() < hits.size()) search_sort_order_extend(order, keys, hits, sort_names, 1500);
        EXPECT_EQ(order, expected) << "ascending " << ascending;
    }
}

// The arrays of a million rows move into blocks made ready ahead: every row
// kept survives each move, new rows start at zero, whether a call adds a
// batch, one row, or more than the block made ready holds.
TEST(SearchGrowth, RowsSurviveEveryMoveIntoANewBlock) {
    std::vector<std::uint64_t> v;
    SearchGrowth<std::uint64_t> growth;
    std::size_t moves = 0;
    // Jumps and single rows are mixed on purpose. The list is gone through almost twice, ending at
    // 685006 rows after 15 calls.
    const std::size_t steps[] = {5000, 1, 4999, 30000, 3, 100000, 200000, 5000};
    for (std::size_t round = 0; v.size() < 600000; ++round) {
        const std::size_t before = v.size();
        // Kept only to be compared with the address after the call. The old block may be gone by
        // then, so it must not be read through.
        const std::uint64_t* block = v.data();
        search_grow(v, growth, before + steps[round % std::size(steps)]);
        if (v.data() != block) ++moves;
        // Old rows are sampled at every 97th index to keep the test fast, and past them the stride
        // is 1. Kept rows hold k * 3 + 1, which is never 0 here, so a lost row cannot pass for a
        // kept one. The loop at the end reads every row once.
        for (std::size_t k = 0; k < v.size(); k += k < before ? 97 : 1) {
            ASSERT_EQ(v[k], k < before ? k * 3 + 1 : 0) << "row " << k << " of " << v.size() << ", round " << round;
        }
        for (std::size_t k = before; k < v.size(); ++k) v[k] = k * 3 + 1;
    }
    EXPECT_GE(moves, 3u);
    for (std::size_t k = 0; k < v.size(); ++k) ASSERT_EQ(v[k], k * 3 + 1) << k;
}

TEST(SearchFilters, SizeFilterAtTheEndsOfTheRange) {
    constexpr std::uint64_t kMax = UINT64_MAX;
    struct Case {
        SizeComparison cmp;
        std::uint64_t value;
        std::uint64_t unit;
        std::uint64_t size;
        bool passes;
    };
    // Equal compares whole units, with the size rounded to the nearest one: 512 of 1024 counts as
    // 1 unit and 511 as 0. Adding half a unit to the largest size before dividing would wrap round
    // to a tiny number, hence the rows with kMax. Less and Greater compare bytes and are strict,
    // so 100 is not less than 100, and a bound too large for 64 bits lies above every size.
    const std::vector<Case> cases = {
        {SizeComparison::Equal, 1, 1024, 512, true},       // rounded half up
        {SizeComparison::Equal, 1, 1024, 511, false},
        {SizeComparison::Equal, 0, 0, 0, true},            // a unit of 0 counts as 1
        {SizeComparison::Equal, 0, 1048576, kMax, false},  // must not wrap to 0 units
        {SizeComparison::Equal, kMax / 1024 + 1, 1024, kMax, true},
        {SizeComparison::Equal, kMax, 1, kMax, true},
        {SizeComparison::Less, kMax, 1024, kMax, true},    // bound beyond 64 bits
        {SizeComparison::Less, 100, 1, 100, false},
        {SizeComparison::Greater, kMax, 1024, kMax, false},
        {SizeComparison::Greater, 1, 1048576, 1048577, true},
        {SizeComparison::None, 0, 1, kMax, true},
    };
    for (const auto& c : cases) {
        SearchRequest r;
        r.size_cmp = c.cmp;
        r.size_value = c.value;
        r.size_unit_bytes = c.unit;
        EXPECT_EQ(search_size_passes(r, c.size), c.passes)
            << static_cast<int>(c.cmp) << " " << c.value << "x" << c.unit << " vs " << c.size;
    }
}

// Both bounds are inclusive. A hit without a time passes only while no bound is set; one bound is
// enough to drop it.
TEST(SearchFilters, DateBounds) {
    SearchRequest r;
    EXPECT_TRUE(search_date_passes(r, std::nullopt));
    r.modified_from = 100;
    EXPECT_FALSE(search_date_passes(r, std::nullopt));
    EXPECT_TRUE(search_date_passes(r, 100));
    EXPECT_FALSE(search_date_passes(r, 99));
    r.modified_to = 200;
    EXPECT_TRUE(search_date_passes(r, 200));
    EXPECT_FALSE(search_date_passes(r, 201));
}

TEST(SearchFilters, Snippets) {
    // The two numbers are byte offsets of the match, the second one past its end, so 6 and 11 mark
    // "match". The snippet is cut from the line holding the match.
    EXPECT_EQ(search_snippet("first match line\nsecond", 6, 11), "first match line");
    const std::string long_line = "head\n" + std::string(100, 'x') + " needle " + std::string(300, 'y') + "\r\nnext";
    const std::size_t at = long_line.find("needle");
    const std::string s = search_snippet(long_line, at, at + 6);
    // Searching backwards from position 0 can only find the mark at the very start, so this is a
    // test for a prefix.
    EXPECT_EQ(s.rfind("…", 0), 0u);
    EXPECT_NE(s.find("needle"), std::string::npos);
    // Of a long line, 60 characters before the match are kept (59 x and a space) and 140 after it
    // (a space and 139 y). An ellipsis marks the cut at the front but not the one at the end.
    EXPECT_EQ(s, "…" + std::string(59, 'x') + " needle " + std::string(139, 'y'));
    // A run of tabs, control characters, ill-formed bytes and spaces shrinks to a single space.
    EXPECT_EQ(search_snippet("a\t\x01\xFF  b\nc", 0, 1), "a b");
    // Offsets 2 and 4 enclose the second of three two-byte letters, and the letters around it come
    // out whole.
    EXPECT_EQ(search_snippet("\xD0\x9A\xD0\xBE\xD1\x82", 2, 4), "Кот");
}
