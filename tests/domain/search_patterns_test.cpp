/*
 * Checks how a search request is compiled into patterns for names and for file contents, and what
 * those patterns match. Name masks become separate include, file exclusion and folder exclusion
 * patterns; a content condition becomes a matcher that reports a byte span. Both compile functions
 * return an error Message instead when the request is refused, and the helpers unwrap either
 * outcome. Content is given as raw bytes, so the tables can cover several encodings, invalid bytes
 * and the edges of a file block.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "domain/language.hpp"
#include "domain/search_patterns.hpp"

using namespace varnwick;

namespace {

// With the defaults the text is read as a mask list, not as a regular expression, and letter case
// is ignored.
SearchRequest names(std::string mask, bool regex = false, bool name_case = false) {
    SearchRequest r;
    r.mask = std::move(mask);
    r.name_regex = regex;
    r.name_case = name_case;
    return r;
}

MaskSet compiled(const SearchRequest& r) {
    auto built = search_compile_names(r);
    // The streamed part is evaluated only when the check fails, so std::get<Message> runs only if
    // a Message is really there. After such a failure the last line throws and ends the test.
    EXPECT_TRUE(std::holds_alternative<MaskSet>(built)) << word(Language::English, std::get<Message>(built));
    return std::get<MaskSet>(built);
}

// Returns "<compiled>" for a request that was accepted against expectation, so the comparison
// fails with a clear text.
std::string error_of(const std::variant<MaskSet, Message>& built, Language language = Language::English) {
    return std::holds_alternative<Message>(built) ? word(language, std::get<Message>(built)) : "<compiled>";
}

// Sets the text even when it is empty. That differs from a default request, which has no content
// condition at all; the last test relies on this.
SearchRequest contents(std::string text) {
    SearchRequest r;
    r.text = std::move(text);
    return r;
}

// Needs a request with a text set: the compiled optional is dereferenced without a check, and it
// is empty for a request without a content condition.
ContentMatcher matcher_of(const SearchRequest& r) {
    auto built = search_compile_contents(r);
    EXPECT_TRUE(std::holds_alternative<std::optional<ContentMatcher>>(built))
        << word(Language::English, std::get<Message>(built));
    return *std::get<std::optional<ContentMatcher>>(built);
}

// Writes each code unit low byte first and adds no byte order mark. A character beyond U+FFFF is
// already two units in the input and so takes four bytes.
std::string utf16le(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

}  // namespace

TEST(SearchMasks, ParsingAndTranslation) {
    using L = std::vector<std::string>;
    // Semicolon, comma, space and tab all separate masks; quotation marks keep a space inside one.
    // Separators with nothing between them add no empty masks.
    EXPECT_EQ(search_parse_mask_list("a;b,c d\te"), (L{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(search_parse_mask_list("\"x y\";z"), (L{"x y", "z"}));
    EXPECT_EQ(search_parse_mask_list(" ;, "), L{});
    EXPECT_EQ(search_mask_to_regex("*.txt"), "^.*\\.txt$");
    EXPECT_EQ(search_mask_to_regex("a?c"), "^a.c$");
    // A mask without wildcards is looked for anywhere in the name, so it gets ".*" on both sides;
    // one with a wildcard must cover the whole name.
    EXPECT_EQ(search_mask_to_regex("report"), "^.*report.*$");
    // "*.*" admits names without a dot too, so it is not translated literally.
    EXPECT_EQ(search_mask_to_regex("*.*"), "^.*$");
    // Characters that have a meaning in regular expressions are escaped, so they match only
    // themselves.
    EXPECT_EQ(search_mask_to_regex("a+b(1)"), "^.*a\\+b\\(1\\).*$");
}

// Which names each mask text admits: include, file exclusion and folder
// exclusion are separate patterns, so each kind of item is checked against
// its own.
TEST(SearchMasks, NamesAdmittedByMaskTexts) {
    struct Case {
        std::string mask;
        bool name_case;
        std::string name;
        bool included;  // passes `include` (or there is none)
        // Whether the file exclusion pattern matches. It is independent of `included`: temp1.txt
        // passes the include masks and is excluded as well.
        bool excluded_as_file;
        bool excluded_as_folder;
    };
    // Masks after "|" exclude. One that ends in a slash or backslash applies to folders only, one
    // without it to files only. Square brackets are plain characters here, so "file[1].txt" does
    // not match "file1.txt". Ignoring case works beyond ASCII, including the final Greek sigma.
    const std::vector<Case> cases = {
        {"", false, "anything", true, false, false},
        {"* *.*", false, "x", true, false, false},
        {"|", false, "x", true, false, false},
        {"*.txt *.doc | temp*", false, "Notes.TXT", true, false, false},
        {"*.txt *.doc | temp*", true, "Notes.TXT", false, false, false},
        {"*.txt *.doc | temp*", false, "temp1.txt", true, true, false},
        {"| bak/", false, "old-bak-2", true, false, true},
        {"| node_modules\\", false, "node_modules", true, false, true},
        {"file[1].txt", false, "my file[1].txt.bak", true, false, false},
        {"file[1].txt", false, "file1.txt", false, false, false},
        {"*.txt", false, "ОТЧЁТ.txt", true, false, false},
        {"отчёт*", false, "ОТЧЁТ за май.doc", true, false, false},
        {"*.ΣΟΦΊΑ", false, "x.σοφία", true, false, false},
        {"报告*", false, "报告2024.xlsx", true, false, false},
        {"*😀*", false, "smile 😀 face", true, false, false},
        // A name that holds a line feed is still covered by "*".
        {"*.txt", false, "two\nlines.txt", true, false, false},
        {"a?b", false, "a\nb", true, false, false},
        // Names that are not UTF-8 are matched in their shown form.
        {"*.log", false, "bad\xEF\xBF\xBD.log", true, false, false},
    };
    for (const auto& c : cases) {
        const MaskSet set = compiled(names(c.mask, false, c.name_case));
        SCOPED_TRACE(c.mask + " / " + c.name);
        // No include pattern means that every name is admitted, so the missing pattern must be
        // tested before matching.
        EXPECT_EQ(!set.include || search_name_matches(set.include.get(), c.name), c.included);
        // An exclusion pattern may be missing, and then a null pointer is passed here; it has to
        // match nothing, or every item would be excluded.
        EXPECT_EQ(search_name_matches(set.exclude_files.get(), c.name), c.excluded_as_file);
        EXPECT_EQ(search_name_matches(set.exclude_folders.get(), c.name), c.excluded_as_folder);
    }
    // With only exclusions given there is no include pattern, and a file exclusion creates no
    // folder exclusion. Callers can tell "no condition" from a pattern that matches nothing.
    EXPECT_FALSE(compiled(names("| temp*")).include);
    EXPECT_FALSE(compiled(names("*.txt | temp*")).exclude_folders);
}

TEST(SearchMasks, RegularExpressionNamesAndErrors) {
    // Spaces around the expression are dropped; otherwise the one before "^" would keep it from
    // ever matching.
    const MaskSet set = compiled(names("  ^IMG_\\d{4}\\.jpe?g$ ", true));
    EXPECT_TRUE(search_name_matches(set.include.get(), "img_0042.JPG"));
    EXPECT_TRUE(search_name_matches(set.include.get(), "IMG_٠١٢٣.jpg"));  // Unicode digits
    EXPECT_FALSE(search_name_matches(set.include.get(), "IMG_42.jpg"));
    // An expression of spaces alone counts as no condition, not as an error.
    EXPECT_FALSE(compiled(names("   ", true)).include);

    // The message joins the library's explanation with the expression as typed.
    EXPECT_EQ(error_of(search_compile_names(names("(", true))),
              "Error in regular expression for name: missing ): (");
    // Correct syntax, but repeating a large Unicode class a thousand times, three times over,
    // exceeds the compile limit. This case has its own message without the library's wording.
    EXPECT_EQ(error_of(search_compile_names(names("[\\p{L}]{1000}[\\p{L}]{1000}[\\p{L}]{1000}", true))),
              "Regular expression is too complex");
    EXPECT_EQ(error_of(search_compile_names(names("(", true)), Language::Russian),
              "Ошибка в регулярном выражении для имени: missing ): (");
    // Two valid masks of 200,000 wildcards each, too big to compile. Mask mode reports this as an
    // invalid mask, and only the prefix is compared because the rest is very long.
    const auto huge = std::string(200000, '?') + " " + std::string(200000, '?');
    EXPECT_EQ(error_of(search_compile_names(names(huge))).rfind("Invalid mask: ", 0), 0u);
}

TEST(SearchEncodings, EscapesOfCaseForms) {
    using L = std::vector<std::string>;
    // The escapes are regular expression text for the encoded bytes, one entry per character in
    // input order. UTF-16 puts the low byte first, so U+0041 gives 41 00 and U+0416 gives 16 04.
    EXPECT_EQ(search_utf16le_escapes({U'A'}), L{"\\x41\\x00"});
    EXPECT_EQ(search_cp1251_escapes({U'a', U'A'}), (L{"\\x61", "\\x41"}));
    EXPECT_EQ(search_utf16le_escapes({U'Ж', U'ё', U'Ё', U'№', U'я', U'\t'}),
              (L{"\\x16\\x04", "\\x51\\x04", "\\x01\\x04", "\\x16\\x21", "\\x4F\\x04", "\\x09\\x00"}));
    EXPECT_EQ(search_cp1251_escapes({U'Ж', U'ё', U'Ё', U'№', U'я', U'\t'}),
              (L{"\\xC6", "\\xB8", "\\xA8", "\\xB9", "\\xFF", "\\x09"}));
    // Beyond U+FFFF a surrogate pair is written: U+1F600 is D83D DE00, stored as 3D D8 00 DE.
    EXPECT_EQ(search_utf16le_escapes({U'\U0001F600'}), L{"\\x3D\\xD8\\x00\\xDE"});
    for (char32_t no_byte : {U'\U0001F600', U'é', U'«', U'€', U'Ђ'}) {
        // One character that cannot be converted makes the whole list fail, even next to an "a"
        // that can.
        EXPECT_FALSE(search_cp1251_escapes({U'a', no_byte}));
    }
    EXPECT_EQ(search_utf16le_escapes({U'€'}), L{"\\xAC\\x20"});

    using C = std::vector<char32_t>;
    // The character as typed comes first, followed by its other case form. With case matching on,
    // it is the only entry.
    EXPECT_EQ(search_case_variants(U'a', false), (C{U'a', U'A'}));
    EXPECT_EQ(search_case_variants(U'Ё', false), (C{U'Ё', U'ё'}));
    EXPECT_EQ(search_case_variants(U'ё', true), C{U'ё'});
    EXPECT_EQ(search_case_variants(U'ß', false), (C{U'ß', U'S'}));  // full upper case: "SS"
}

// One table over raw file bytes: the encodings a text may be stored in,
// letters beyond ASCII, whole words and invalid bytes around a match.
TEST(SearchContents, MatchesInRawBytes) {
    struct Case {
        std::string label;
        SearchRequest request;
        std::string bytes;
        // Byte offsets, with the end just past the match; empty when nothing should be found.
        std::optional<ContentSpan> expected;
    };
    // Builds a content request and lets a small function switch on the options, so each table row
    // stays one expression.
    auto with = [](std::string text, auto change) {
        SearchRequest r = contents(std::move(text));
        change(r);
        return r;
    };
    auto none = [](SearchRequest&) {};
    auto words = [](SearchRequest& r) { r.whole_words = true; };
    auto exact = [](SearchRequest& r) { r.text_case = true; };
    auto encodings = [](SearchRequest& r) { r.other_encodings = true; };
    auto regex_words = [](SearchRequest& r) {
        r.text_regex = true;
        r.whole_words = true;
    };
    // Escaped bytes, because the source file is UTF-8 and a plain literal would hold two bytes per
    // Cyrillic letter.
    const std::string cat_1251 = "\xEA\xEE\xF2";                      // "кот" in Windows-1251
    const std::string cat_upper_1251 = "\xCA\xCE\xD2";                // "КОТ"
    const std::string yo_1251 = "\xB8\xEB\xEA\xE0";                   // "ёлка"
    // Offsets count bytes: in "ну ПРИВЕТ" two letters and a space take 5, and six letters more end
    // at 17. "который " takes 15, so кот spans 15 to 21. In UTF-16 the mark takes 2 bytes and "say
    // " 8, so the match runs from 10 to 20. For "ca|cat|cat d" on "cat do" only the middle
    // alternative ends at a word edge, giving 0 to 3.
    const std::vector<Case> cases = {
        {"ascii, any case", contents("hello"), "Say HeLLo!", ContentSpan{4, 9}},
        {"ascii, match case", with("hello", exact), "Say HeLLo!", std::nullopt},
        {"cyrillic, any case", contents("привет"), "ну ПРИВЕТ", ContentSpan{5, 17}},
        {"greek final sigma folds", contents("σοφία"), "ΣΟΦΊΑ", ContentSpan{0, 10}},
        {"cjk", contents("报告"), "年度报告.", ContentSpan{6, 12}},
        {"emoji", contents("🙂ok"), "x🙂OK", ContentSpan{1, 7}},
        {"around invalid bytes", contents("tail"), "\xFF\xFE tail\xC0", ContentSpan{3, 7}},
        {"literal, not a pattern", contents("a.c"), "abc a.c", ContentSpan{4, 7}},
        {"whole word кот", with("кот", words), "который кот, котик", ContentSpan{15, 21}},
        {"whole word not in longer", with("кот", words), "который котик", std::nullopt},
        {"whole word by invalid byte", with("cat", words), "category \xFF" "cat\xFE", ContentSpan{10, 13}},
        {"whole word at both ends", with("cat", words), "cat", ContentSpan{0, 3}},
        // A start whose first alternative ends inside a word may have a longer
        // one that ends with it, or a middle one: any end counts, as with grep -w.
        {"whole word, longer alternative", with("cat|cats", regex_words), "cats are here", ContentSpan{0, 4}},
        {"whole word, middle alternative", with("ca|cat|cat d", regex_words), "cat do", ContentSpan{0, 3}},
        {"whole word, longer one at the end", with("cat|cats", regex_words), "the cats", ContentSpan{4, 8}},
        {"whole word, longer one before a stray byte", with("кот|котик", regex_words), "котик\xFF",
         ContentSpan{0, 10}},
        {"whole word, match case", with("Cat", [](SearchRequest& r) {
             r.whole_words = true;
             r.text_case = true;
         }), "Category cat Cat_ Cat.", ContentSpan{18, 21}},
        {"whole word, no alternative ends a word", with("cat|cats", regex_words), "catsup scatter", std::nullopt},
        {"regex multi-line", with("^end$", [](SearchRequest& r) { r.text_regex = true; }), "the end\nend\n",
         ContentSpan{8, 11}},
        {"regex unicode word class", with("\\w+ий", [](SearchRequest& r) { r.text_regex = true; }), "- синий -",
         ContentSpan{2, 12}},
        {"utf-16 le", with("Hello", encodings), "\xFF\xFE" + utf16le(u"say hello"), ContentSpan{10, 20}},
        {"utf-16 le without the option", contents("Hello"), utf16le(u"hello"), std::nullopt},
        {"utf-16 le cyrillic", with("кот", encodings), utf16le(u"КОТ"), ContentSpan{0, 6}},
        {"utf-16 le emoji", with("😀", encodings), utf16le(u"a😀"), ContentSpan{2, 6}},
        {"windows-1251", with("кот", encodings), "x " + cat_upper_1251, ContentSpan{2, 5}},
        {"windows-1251 match case", with("кот", [](SearchRequest& r) {
             r.other_encodings = true;
             r.text_case = true;
         }), cat_upper_1251 + " " + cat_1251, ContentSpan{4, 7}},
        {"windows-1251 ё", with("Ёлка", encodings), yo_1251, ContentSpan{0, 4}},
        {"no windows-1251 for é", with("café", encodings), "caf\xE9", std::nullopt},
        {"leftmost encoding wins", with("кот", encodings), cat_1251 + " кот", ContentSpan{0, 3}},
        {"regex adds no encodings", with("кот", [](SearchRequest& r) {
             r.other_encodings = true;
             r.text_regex = true;
         }), cat_1251, std::nullopt},
        {"blank text is a text", contents(" "), "a b", ContentSpan{1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ContentMatcher m = matcher_of(c.request);
        // Without bounds the whole buffer is searched, so its ends count as the ends of the text.
        EXPECT_EQ(m.find(c.bytes), c.expected);
    }
    (void)none;
}

// A block of a file is searched with a character of what precedes and
// follows it around: a match is judged by the file's bytes, not by the
// block's edges, and one that would end in the last character is left to
// the next block.
TEST(SearchContents, BlockEdgesAreJudgedByTheBytesAround) {
    struct Case {
        std::string label;
        SearchRequest request;
        std::string bytes;
        // The block as a half-open byte range within `bytes`; what lies outside is context that
        // may decide a match but is not searched itself.
        std::size_t from, to;
        std::optional<ContentSpan> expected;
    };
    // Three conditions that depend on a neighbouring byte: a word edge on either side, the start
    // of a line and the end of a line.
    SearchRequest words = contents("cat");
    words.whole_words = true;
    SearchRequest line_start = contents("^cat");
    line_start.text_regex = true;
    SearchRequest line_end = contents("cat$");
    line_end.text_regex = true;
    // The literals are split where the block begins or ends. In "a cats" the block is 0 to 5, and
    // the "s" at 5 shows that "cat" is not a whole word; with a space there the same block matches
    // at 2 to 5. A preceding line feed lets "^" match at 1, a preceding "x" does not.
    const std::vector<Case> cases = {
        {"word goes on after the block", words, "a cat" "s", 0, 5, std::nullopt},
        {"word ends after the block", words, "a cat" " ", 0, 5, ContentSpan{2, 5}},
        {"word began before the block", words, "s" "cat ", 1, 5, std::nullopt},
        {"word begins at the block", words, " " "cat ", 1, 5, ContentSpan{1, 4}},
        {"no line start at the block", line_start, "x" "cat", 1, 4, std::nullopt},
        {"line start at the block", line_start, "\n" "cat", 1, 4, ContentSpan{1, 4}},
        {"line goes on after the block", line_end, "cat" "x", 0, 3, std::nullopt},
        {"match before the block is not the block's", contents("cat"), "cat" "dog", 3, 6, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(matcher_of(c.request).find(c.bytes, c.from, c.to), c.expected);
    }
}

TEST(SearchContents, RefusedConditions) {
    // A request without a text is valid and simply yields no matcher, so contents need not be
    // read.
    EXPECT_FALSE(std::get<std::optional<ContentMatcher>>(search_compile_contents(SearchRequest{})));
    auto error = [](SearchRequest r, Language language = Language::English) {
        return word(language, std::get<Message>(search_compile_contents(r)));
    };
    // A text that is set but empty is refused, unlike a text that was never set. A single space is
    // accepted, as the table above shows.
    EXPECT_EQ(error(contents("")), "Enter text to search for");
    SearchRequest bad = contents("a(");
    bad.text_regex = true;
    EXPECT_EQ(error(bad), "Error in regular expression for text: missing ): a(");
    // Valid syntax again, refused for its size once compiled, with the same wording as for names.
    SearchRequest big = contents("[\\p{L}]{1000}[\\p{L}]{1000}[\\p{L}]{1000}[\\p{L}]{1000}[\\p{L}]{1000}");
    big.text_regex = true;
    EXPECT_EQ(error(big), "Regular expression is too complex");
    EXPECT_EQ(error(contents(""), Language::Russian), "Введите текст для поиска");
}
