/*
 * Checks the rename preview, which turns items, marks and settings into one row per item, with its
 * new name, a changed flag and a possible problem, or into a single error for the whole preview.
 * Small helpers build items in one folder, answer existence questions from a set of paths and
 * unwrap the result. The tests move from masks and replacing to error texts, collisions and name
 * limits. The last one runs the same work in slices and requires the result to equal the one-call
 * preview.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "domain/language.hpp"
#include "domain/rename_preview.hpp"

using namespace varnwick;

namespace {

// All items share the folder "/d/", so their new names can collide with each other and with paths
// given to existing().
std::vector<RenameItem> files(std::initializer_list<const char*> names) {
    std::vector<RenameItem> items;
    for (const char* n : names) items.push_back(RenameItem{std::string("/d/") + n, 0, std::nullopt, false});
    return items;
}

// The file system as the preview sees it: the paths that exist.
RenameExists existing(std::set<std::string> paths) {
    // The closure owns the set, so it can outlive the caller's copy. Lookup is by exact bytes:
    // "/d/B.TXT" does not find "/d/b.txt", as on a case-sensitive file system.
    return [paths = std::move(paths)](const std::string& p) { return paths.count(p) != 0; };
}

// Gives the rows of a preview that is expected to succeed. Empty marks mean that every item is
// marked.
std::vector<RenameRow> rows_of(const std::vector<RenameItem>& items, const RenameSettings& s,
                               std::vector<bool> marks = {}, const RenameExists& exists = {}) {
    auto preview = rename_preview(items, marks, s, exists);
    if (auto* error = std::get_if<Message>(&preview)) {
        // Records the failure and carries on, because the ASSERT macros cannot be used in a
        // function that returns a value. The caller then gets no rows, so a size check stops it
        // before it indexes into them.
        ADD_FAILURE() << "error preview: " << word(Language::English, *error);
        return {};
    }
    return std::get<std::vector<RenameRow>>(preview);
}

std::vector<std::string> names_of(const std::vector<RenameRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.new_name);
    return out;
}

// The opposite of rows_of: it expects the whole preview to be refused, and "(rows)" tells in the
// failure output that it was not.
std::string error_of(const std::vector<RenameItem>& items, const RenameSettings& s,
                     Language language = Language::English) {
    auto preview = rename_preview(items, {}, s, {});
    if (auto* error = std::get_if<Message>(&preview)) return word(language, *error);
    return "(rows)";
}

// The default extension mask "[E]" keeps the old extension, so a test that passes only a name mask
// changes only the part before the dot.
RenameSettings masks(std::string name, std::string ext = "[E]") {
    RenameSettings s;
    s.name_mask = std::move(name);
    s.extension_mask = std::move(ext);
    return s;
}

// The masks keep their defaults, which reproduce the old name, so replacing works on the unchanged
// full name. Letter case is ignored unless asked for.
RenameSettings find_replace(std::string find, std::string replace, bool regex = false, bool match_case = false) {
    RenameSettings s;
    s.find = std::move(find);
    s.replace = std::move(replace);
    s.use_regex = regex;
    s.match_case = match_case;
    return s;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(RenamePreview, DefaultsChangeNothingAndMarksDriveTheCounter) {
    const auto items = files({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    for (const auto& row : rows_of(items, RenameSettings{})) {
        EXPECT_FALSE(row.changed);
        EXPECT_FALSE(row.problem);
    }
    auto s = masks("[N]_[C:3]");
    // The second item is unmarked: it keeps its name and uses up no number, so c.jpg gets 002
    // rather than 003.
    const auto rows = rows_of(items, s, {true, false, true, true, true});
    EXPECT_EQ(names_of(rows), (Names{"a_001.jpg", "b.jpg", "c_002.jpg", "d_003.jpg", "e_004.jpg"}));
    EXPECT_FALSE(rows[1].changed);
    // The dot belongs to the extension: an empty extension mask gives "photo" without a trailing
    // dot, while an empty name mask still gives ".jpg".
    EXPECT_EQ(names_of(rows_of(files({"photo.jpg"}), masks("[N]", ""))), (Names{"photo"}));
    EXPECT_EQ(names_of(rows_of(files({"photo.jpg"}), masks("", "[E]"))), (Names{".jpg"}));
    // Items beyond the marks count as marked.
    EXPECT_TRUE(rows_of(files({"a", "b"}), masks("x[C]"), {false})[1].changed);
}

TEST(RenamePreview, PlainAndRegexReplacing) {
    struct Case {
        const char* name;
        RenameSettings settings;
        const char* expected;
    };
    // Plain text is split at "|" into pairs. One replacement serves every search text, and an
    // empty search text is skipped but keeps its place, so "a||b" with "1|2|3" maps a to 1 and b
    // to 3. In a regular expression "|" in the replacement is ordinary text. "$1x" names a group
    // "1x" that does not exist and yields nothing, so "${1}x" is needed. "x*" matches the empty
    // text at each position of "abc", hence four dashes.
    const Case cases[] = {
        {"ab.c", find_replace("a|b", "x"), "xx.c"},
        {"ab.c", find_replace("a||b", "1|2|3"), "13.c"},
        {"ab.c", find_replace("a|b", ""), ".c"},
        {"Photo.JPG", find_replace("jpg", "jpeg"), "Photo.jpeg"},
        {"img_1.JPG", find_replace("IMG", "P"), "P_1.JPG"},
        {"img_1.JPG", find_replace("IMG", "P", false, true), "img_1.JPG"},
        {"Отпуск ОТПУСК.txt", find_replace("отпуск", "Italy"), "Italy Italy.txt"},
        {"a12b3", find_replace("(\\d+)", "<$1>", true), "a<12>b<3>"},
        {"a12b3", find_replace("(\\d+)", "$1x", true), "ab"},
        {"a12b3", find_replace("(\\d+)", "${1}x", true), "a12xb3x"},
        {"a12b3", find_replace("(?P<n>\\d+)", "[$n|$$]", true), "a[12|$]b[3|$]"},
        {"фото-٣.jpg", find_replace("\\d", "#", true), "фото-#.jpg"},
        // Words and boundaries are Unicode: a Cyrillic word is one word.
        {"мой файл.txt", find_replace("\\w+", "W", true), "W W.W"},
        {"кот котик.txt", find_replace("\\bкот\\b", "пёс", true), "пёс котик.txt"},
        {"кот котик.txt", find_replace("(к)(от)\\B", "$2$1", true), "кот откик.txt"},
        {"IMG_1.jpg", find_replace("img", "p", true), "p_1.jpg"},
        {"IMG_1.jpg", find_replace("img", "p", true, true), "IMG_1.jpg"},
        {"abc", find_replace("x*", "-", true), "-a-b-c-"},
    };
    for (const auto& c : cases) {
        const auto rows = rows_of(files({c.name}), c.settings);
        // Stops here if the preview failed, since rows[0] below needs a row.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].new_name, c.expected) << c.name << " find " << c.settings.find;
    }
}

// Sequential pairs apply one after the other, so "a|b" to "b|a" swaps
// nothing; the preview shows that result before anything is renamed.
TEST(RenamePreview, SequentialPairsThatLookLikeASwapShowTheirRealResult) {
    // "ab" becomes "bb" after the first pair and "aa" after the second; "ba" takes the same route,
    // so both rows are marked as duplicates.
    const auto rows = rows_of(files({"ab.txt", "ba.txt"}), find_replace("a|b", "b|a"));
    EXPECT_EQ(names_of(rows), (Names{"aa.txt", "aa.txt"}));
    EXPECT_EQ(rows[0].problem, NameProblem::DuplicateTarget);
    EXPECT_EQ(rows[1].problem, NameProblem::DuplicateTarget);
}

TEST(RenamePreview, WholePreviewErrors) {
    // The prefix tells the user which field holds the mistake, since both masks share the same
    // parser messages.
    EXPECT_EQ(error_of(files({"a"}), masks("[N")), "Name mask: Unclosed bracket “[”");
    EXPECT_EQ(error_of(files({"a"}), masks("[N]", "[x]")), "Extension mask: Unknown mask element “[x]”");
    // The detail comes from the regular expression library, so only our prefix and a telling
    // fragment are compared.
    const std::string regex_error = error_of(files({"a"}), find_replace("(", "", true));
    EXPECT_TRUE(regex_error.starts_with("Regular expression: ")) << regex_error;
    EXPECT_NE(regex_error.find("missing )"), std::string::npos) << regex_error;
    // The nested repeats multiply to a million copies, which is refused for size rather than
    // syntax. rfind with position 0 tests for a prefix.
    EXPECT_EQ(error_of(files({"a"}), find_replace("a{1000}{1000}", "", true)).rfind("Regular expression: ", 0), 0u);
    EXPECT_EQ(error_of(files({"a"}), masks("[N]", "]"), Language::Russian),
              "Маска расширения: Лишняя «]» — для самой скобки используйте [[] и []]");
}

TEST(RenamePreview, Conflicts) {
    using P = NameProblem;
    struct Case {
        const char* what;
        std::vector<RenameItem> items;
        // Wanted name for each item, in item order; the entry of an unmarked item is not used.
        std::vector<std::string> new_names;
        std::vector<bool> marks;
        // Paths that exist before the rename, the items' own among them where that matters.
        std::set<std::string> on_disk;
        std::vector<std::optional<NameProblem>> problems;
    };
    // Targets within the list are compared without regard to case, so c.TXT and C.txt clash. A
    // path held by another marked item that moves away is not taken, which permits swaps and
    // chains, but one held by an unmarked item is. An item's own old path never blocks a case-only
    // rename. An invalid name is reported ahead of a collision, and unmarked rows get no verdict.
    const Case cases[] = {
        {"two names that differ only in case", files({"a.txt", "b.txt"}), {"c.TXT", "C.txt"}, {},
         {}, {P::DuplicateTarget, P::DuplicateTarget}},
        {"onto an unmarked item", files({"a.txt", "b.txt"}), {"b.txt", "b.txt"}, {true, false},
         {"/d/a.txt", "/d/b.txt"}, {P::AlreadyTaken, std::nullopt}},
        {"a swap", files({"a.txt", "b.txt"}), {"b.txt", "a.txt"}, {}, {"/d/a.txt", "/d/b.txt"},
         {std::nullopt, std::nullopt}},
        {"a case-only rename", files({"readme.txt"}), {"README.TXT"}, {}, {"/d/readme.txt"}, {std::nullopt}},
        {"onto a file outside the list", files({"a.txt"}), {"b.txt"}, {}, {"/d/a.txt", "/d/b.txt"},
         {P::AlreadyTaken}},
        {"onto a file outside the list under another case", files({"a.txt"}), {"B.TXT"}, {},
         {"/d/a.txt", "/d/b.txt"}, {std::nullopt}},
        {"the name check wins over a collision", files({"a", "b"}), {"x:", "x:"}, {}, {},
         {P::InvalidCharacters, P::InvalidCharacters}},
        {"an unmarked invalid name is no problem", files({"bad:", "ok"}), {"bad:", "ok2"}, {false, true}, {},
         {std::nullopt, std::nullopt}},
        {"a chain onto a name that is freed", files({"1.txt", "2.txt", "3.txt"}), {"2.txt", "3.txt", "4.txt"}, {},
         {"/d/1.txt", "/d/2.txt", "/d/3.txt"}, {std::nullopt, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Marked items are named <1>, <2>, <3> … by the counter, and plain pairs
        // turn each number into the wanted name; unmarked items keep theirs.
        RenameSettings s;
        s.match_case = true;
        // The angle brackets keep the markers apart from digits in real names. In the chain case
        // the first pair yields "2.txt"; a bare "2" as the next search text would rewrite it
        // again.
        s.name_mask = "<[C]>";
        // No extension is added, so the marker is the whole name and each wanted name brings its
        // own extension.
        s.extension_mask = "";
        // Counts marked items only, in step with the counter in the mask, which also skips
        // unmarked ones. For the swap this builds find "<1>|<2>" and replace "b.txt|a.txt".
        std::size_t k = 0;
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            if (!c.marks.empty() && !c.marks[i]) continue;
            s.find += (k ? "|<" : "<") + std::to_string(k + 1) + ">";
            s.replace += (k ? "|" : "") + c.new_names[i];
            ++k;
        }
        const auto rows = rows_of(c.items, s, c.marks, existing(c.on_disk));
        ASSERT_EQ(rows.size(), c.problems.size()) << c.what;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].problem, c.problems[i]) << c.what << ", row " << i << " " << rows[i].new_name;
        }
    }
}

TEST(RenamePreview, NameLengthIsCountedInBytesOfThisHost) {
    std::string cyrillic;
    for (int i = 0; i < 128; ++i) cyrillic += "ж";  // 256 bytes, 128 characters
    const auto rows = rows_of(files({"a.txt"}), masks(cyrillic, ""));
    EXPECT_EQ(rows[0].problem, NameProblem::TooLong);
    // Dropping one two-byte letter leaves 254 bytes, which is accepted, while 256 bytes is
    // refused. A count in characters would have accepted both.
    EXPECT_EQ(rows_of(files({"a.txt"}), masks(cyrillic.substr(2), ""))[0].problem, std::nullopt);
}

TEST(RenamePreview, IllFormedBytesSurvive) {
    // \xFF can never occur in UTF-8. The byte must come through unchanged, or the renamed file
    // would lose part of its name.
    const auto items = files({"bad\xFF" "name.txt"});
    const auto rows = rows_of(items, RenameSettings{});
    EXPECT_FALSE(rows[0].changed);
    EXPECT_EQ(rows[0].new_name, "bad\xFF" "name.txt");
    EXPECT_EQ(rows_of(items, masks("[C:2]_[N]"))[0].new_name, "01_bad\xFF" "name.txt");
}

// The preview worked out a slice at a time (as the dialog does over frames)
// ends exactly where the whole one does: names, changes and every kind of
// verdict, with marks moving the counter; the rows in view are named first.
TEST(RenamePreview, SlicedRunGivesTheWholePreview) {
    std::vector<RenameItem> items;
    std::set<std::string> on_disk;
    for (int i = 0; i < 300; ++i) {
        // Mixes letters of one to four bytes, so slices and [N1-4] are tried on text where bytes
        // and characters differ.
        const std::string name = (i % 3 == 0 ? "фото " : i % 3 == 1 ? "写真 " : "pic 🎞 ") + std::to_string(i) + ".jpg";
        items.push_back(RenameItem{"/d/" + name, 0, std::nullopt, false});
        on_disk.insert("/d/" + name);
    }
    // Item 0 is unmarked, so item 7 is the seventh marked one; the mask "x [C]" gives it exactly
    // this name and makes it AlreadyTaken.
    on_disk.insert("/d/x 7.jpg");  // outside the list
    std::vector<bool> marks(items.size(), true);
    for (std::size_t i = 0; i < marks.size(); i += 17) marks[i] = false;
    const auto exists = existing(on_disk);
    for (const auto& s : {masks("x [C]"), masks("[N]"), masks("dup"), masks("[N1-4]"), masks("[U][N]", "[E]"),
                          masks("bad:[C]")}) {
        const auto whole = rows_of(items, s, marks, exists);
        RenamePreviewRun run(items, marks, s, std::make_shared<RenameCurrentIndex>());
        // The run starts from a preview that shows the current names; each step then fills in more
        // of it in place and returns true once everything is done.
        RenamePreview sliced = run.start();
        int steps = 0;
        // The clock has always run out: every step does its least.
        while (!run.step(items, exists, sliced, 250, 260, RenamePreviewRun::Clock::time_point::min())) {
            // After the first unfinished step the visible rows 250 to 259 already have their final
            // names, while row 200, out of view, still shows its current name as unchanged.
            if (steps++ == 0) {
                const auto& early = std::get<std::vector<RenameRow>>(sliced);
                for (std::size_t i = 250; i < 260; ++i) EXPECT_EQ(early[i].new_name, whole[i].new_name) << i;
                EXPECT_EQ(early[200].new_name, rename_current_name(items[200].path));
                EXPECT_FALSE(early[200].changed);
            }
        }
        // Guards the test itself: if one step did all the work, the comparison below would prove
        // nothing about slicing.
        EXPECT_GT(steps, 10) << s.name_mask;
        const auto& rows = std::get<std::vector<RenameRow>>(sliced);
        ASSERT_EQ(rows.size(), whole.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].new_name, whole[i].new_name) << s.name_mask << " " << i;
            EXPECT_EQ(rows[i].changed, whole[i].changed) << s.name_mask << " " << i;
            EXPECT_EQ(rows[i].problem, whole[i].problem) << s.name_mask << " " << i;
        }
    }
    // The masks above reach each verdict.
    const auto taken = rows_of(items, masks("x [C]"), marks, exists);
    const auto dup = rows_of(items, masks("dup"), marks, exists);
    EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [](const auto& r) { return r.problem == NameProblem::AlreadyTaken; }));
    // Row 1 is the first marked row, since every seventeenth item from 0 on is unmarked.
    EXPECT_EQ(dup[1].problem, NameProblem::DuplicateTarget);
}
