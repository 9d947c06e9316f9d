/*
 * Checks the name filter of a file list, the regex translation behind it and the masks used to
 * select files. A filter is built once from text and two switches, then asked about each entry; a
 * bad pattern yields both an error and a filter that matches nothing. Masks are parsed into either
 * a matcher or a message, so the result has to be checked before it is used.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "domain/language.hpp"
#include "domain/name_filter.hpp"
#include "domain/user_regex.hpp"

using namespace varnwick;

namespace {

FileEntry file(const std::string& name) { return entry_from_info(name, name, "/d/" + name, EntryInfo{}); }

std::vector<std::string> shown(const NameFilter& f, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    // The parent entry goes through the filter like any other, so ".." in a result means that the
    // filter let it pass.
    if (name_filter_matches(f, parent_entry("/"))) out.push_back("..");
    for (const auto& n : names) {
        if (name_filter_matches(f, file(n))) out.push_back(n);
    }
    return out;
}

using Names = std::vector<std::string>;

}  // namespace

TEST(NameFilter, TextAndRegexModes) {
    const Names names = {"report.txt", "Report.TXT", "a*b.c", "ab.c", "Apple", "alpha", "beta", "Яблоко", "ЯБЛОКО"};
    struct Case {
        const char* text;
        bool regex;
        bool case_sensitive;
        Names visible;
    };
    // Blank text means no filter in both modes, and then ".." is shown too. Plain text is trimmed
    // and searched as it stands: "a*b" finds a*b.c but not ab.c. With case on, " Rep " finds
    // Report.TXT and not report.txt.
    const Case cases[] = {
        {"   ",
         false,
         false,
         {"..", "report.txt", "Report.TXT", "a*b.c", "ab.c", "Apple", "alpha", "beta", "Яблоко", "ЯБЛОКО"}},
        {"  ",
         true,
         true,
         {"..", "report.txt", "Report.TXT", "a*b.c", "ab.c", "Apple", "alpha", "beta", "Яблоко", "ЯБЛОКО"}},
        {"REP", false, false, {"report.txt", "Report.TXT"}},
        {"REP", false, true, {}},
        {" Rep ", false, true, {"Report.TXT"}},
        {"a*b", false, false, {"a*b.c"}},
        {"яблоко", false, false, {"Яблоко", "ЯБЛОКО"}},
        {"^a", true, false, {"a*b.c", "ab.c", "Apple", "alpha"}},
        {"^a", true, true, {"a*b.c", "ab.c", "alpha"}},
        {"^я", true, false, {"Яблоко", "ЯБЛОКО"}},
        {"^\\w+$", true, false, {"Apple", "alpha", "beta", "Яблоко", "ЯБЛОКО"}},
        {"t$", true, false, {"report.txt", "Report.TXT"}},
    };
    for (const auto& c : cases) {
        const NameFilterResult r = name_filter_new(c.text, c.regex, c.case_sensitive);
        EXPECT_FALSE(r.error) << c.text;
        EXPECT_EQ(shown(r.filter, names), c.visible) << c.text << " regex=" << c.regex;
    }
}

TEST(NameFilter, InvalidPatternHidesEverything) {
    const NameFilterResult r = name_filter_new("(", true, false);
    EXPECT_EQ(r.filter.kind, NameFilterKind::Invalid);
    ASSERT_TRUE(r.error);
    const std::string english = word(Language::English, *r.error);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(english.rfind("Error in regular expression: ", 0), 0u) << english;
    EXPECT_NE(english.find("missing )"), std::string::npos) << english;
    // Even a file whose name equals the broken pattern is hidden, and so is the parent entry.
    EXPECT_TRUE(shown(r.filter, {"a", "("}).empty());

    const NameFilterResult bad = name_filter_new("a{2,1}", true, false);
    ASSERT_TRUE(bad.error);
    const std::string russian = word(Language::Russian, *bad.error);
    EXPECT_EQ(russian.rfind("Ошибка в регулярном выражении: ", 0), 0u) << russian;
}

TEST(NameFilter, OversizedPatternIsTooComplex) {
    // RE2 allows a repeat count of up to 1000, so this pattern can be read; it fails because the
    // large class, repeated that often, compiles to too big a program. Hence the text differs from
    // that of a syntax error.
    const NameFilterResult r = name_filter_new("\\pL{1000}", true, false);
    EXPECT_EQ(r.filter.kind, NameFilterKind::Invalid);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(word(Language::English, *r.error), "Regular expression is too complex");
    // An everyday pattern stays well inside the limit.
    EXPECT_EQ(name_filter_new("^(IMG|DSC)_\\d{4}\\.(jpe?g|png)$", true, false).filter.kind, NameFilterKind::Regex);
    EXPECT_EQ(name_filter_new("\\w{100}", true, false).filter.kind, NameFilterKind::Regex);
}

TEST(UserRegex, ShorthandsBecomeUnicodeClasses) {
    struct Case {
        const char* pattern;
        const char* translated;
    };
    // RE2's own \d and \w know only ASCII. Inside brackets the classes are inserted without
    // brackets of their own. [\W] is left alone, because "not a letter, mark, digit or connector"
    // cannot be written as a list of classes: \P{L}\P{M} together would match everything. An
    // escaped backslash, a leading ] and the ] of [:alpha:] must not confuse the scan.
    const Case cases[] = {
        {"a\\d", "a[\\p{Nd}]"},
        {"\\W", "[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"},
        {"[\\w-]", "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}-]"},
        {"[\\W]", "[\\W]"},
        {"\\\\d", "\\\\d"},
        {"[]\\d]", "[]\\p{Nd}]"},
        {"[[:alpha:]\\d]", "[[:alpha:]\\p{Nd}]"},
        {"\\bx\\.", "\\bx\\."},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_shorthands(c.pattern), c.translated) << c.pattern;
    EXPECT_TRUE(RE2::FullMatch("Дом_12", *compile_user_regex("\\w+", true)));
    // Arabic-Indic digits, which belong to \p{Nd} but not to RE2's plain \d.
    EXPECT_TRUE(RE2::FullMatch("١٢", *compile_user_regex("\\d+", true)));
    EXPECT_FALSE(RE2::PartialMatch("Дом", *compile_user_regex("\\W", true)));
}

TEST(SelectionMask, WholeNameMatches) {
    struct Case {
        const char* mask;
        Names selected;
        Names skipped;
    };
    // Pieces are split at ";", trimmed, and skipped when blank; one match is enough, and case is
    // ignored. "?" stands for one character, not one byte, as the two-byte Ж shows. "*.*" also
    // takes names without a dot. Other regex signs are literal, and "*" runs across a line break.
    const Case cases[] = {
        {"*.JPG ; ; *.png", {"x.jpg", "Y.Jpg", "z.png"}, {"x.jpg.bak", "jpg", "z.pngx"}},
        {"a?c", {"abc", "aЖc"}, {"ac", "abcd"}},
        {"*.*", {"README", "a.b"}, {}},
        {"*", {"README", ".hidden", "a b"}, {}},
        {"a.c", {"a.c", "A.C"}, {"abc"}},
        {"(1)+[x].txt", {"(1)+[x].txt"}, {"1.txt", "11x.txt"}},
        {"фото*", {"Фото 1.jpg"}, {"photo"}},
        {"line*", {"line\nbreak"}, {}},
    };
    for (const auto& c : cases) {
        auto parsed = selection_mask_parse(c.mask);
        // std::get throws on the wrong alternative, so a mask that was refused must end the test
        // here.
        ASSERT_TRUE(std::holds_alternative<SelectionMask>(parsed)) << c.mask;
        const auto& mask = std::get<SelectionMask>(parsed);
        for (const auto& n : c.selected) EXPECT_TRUE(mask.matches(n)) << c.mask << " / " << n;
        for (const auto& n : c.skipped) EXPECT_FALSE(mask.matches(n)) << c.mask << " / " << n;
    }
}

TEST(SelectionMask, EmptyMasksAndOversizedMasks) {
    // Only separators and spaces: no piece is left, which is an error and not a mask that matches
    // nothing.
    for (const char* mask : {"", ";;;", " ; ; "}) {
        auto parsed = selection_mask_parse(mask);
        ASSERT_TRUE(std::holds_alternative<Message>(parsed)) << mask;
        EXPECT_EQ(word(Language::English, std::get<Message>(parsed)), "Enter a mask, e.g. *.jpg;*.png");
    }
    EXPECT_EQ(word(Language::Russian, std::get<Message>(selection_mask_parse(";"))),
              "Введите маску, например *.jpg;*.png");
    std::string huge;
    // 20000 different pieces, from *?0?* to *?19999?*, push the compiled regex past its limit of
    // 1048576 bytes.
    for (int i = 0; i < 20000; ++i) huge += "*?" + std::to_string(i) + "?*;";
    auto parsed = selection_mask_parse(huge);
    ASSERT_TRUE(std::holds_alternative<Message>(parsed));
    EXPECT_EQ(word(Language::English, std::get<Message>(parsed)),
              "Compiled regex exceeds size limit of 1048576 bytes.");
    // It was English in both languages once.
    EXPECT_EQ(word(Language::Russian, std::get<Message>(parsed)),
              "Скомпилированное регулярное выражение больше предела в 1048576 байт.");
}
