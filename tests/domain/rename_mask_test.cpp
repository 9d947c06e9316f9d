/*
 * Checks how rename masks are parsed into tokens or an error, how those tokens expand into name
 * text for one item, and how letter-case modes rewrite a name. Expansion tests go through one
 * helper that chains parsing, name splitting and expansion and returns a parse failure as text, so
 * a broken mask shows up as a plain string mismatch. Most tests are tables whose loop adds the
 * mask to the failure output. The date test also depends on the process-wide TZ variable, which a
 * guard object sets and puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "domain/language.hpp"
#include "domain/rename_case.hpp"
#include "domain/rename_mask.hpp"

using namespace varnwick;

namespace {

// Expands a name mask for the item at `index`, as the preview does.
std::string expand(std::string_view mask, const RenameItem& item, std::int64_t index = 0,
                   const RenameSettings& settings = {}) {
    // The parse result holds either tokens or a Message. The "ERROR: " prefix keeps a refused mask
    // from being mistaken for expanded text.
    auto parsed = rename_parse_mask(mask);
    if (auto* error = std::get_if<Message>(&parsed)) return "ERROR: " + word(Language::English, *error);
    // For a path without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    const auto slash = item.path.rfind('/');
    const auto [name, ext] = rename_split_name(item.path.substr(slash + 1), item.is_folder);
    return rename_expand(std::get<std::vector<MaskToken>>(parsed), item, name, ext, index, settings);
}

// Gives the message for a refused mask. A mask that parses against expectation returns "(parsed)",
// which matches none of the expected messages and so fails readably.
std::string parse_error(std::string_view mask, Language language = Language::English) {
    auto parsed = rename_parse_mask(mask);
    if (auto* error = std::get_if<Message>(&parsed)) return word(language, *error);
    return "(parsed)";
}

// A plain file with size 0 and no modification time, for tests where only the path matters.
RenameItem file(std::string path) { return RenameItem{std::move(path), 0, std::nullopt, false}; }

// Local time for the date elements, whatever the machine's zone.
class UtcZone {
public:
    // tzset makes the C library read TZ again; without it a zone loaded earlier could stay in
    // effect for local time conversion.
    UtcZone() {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid once the environment changes.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Puts back exactly what was there: a variable that was unset is removed again, since an empty
    // TZ is not the same as none. The final tzset applies it to later tests in the process.
    ~UtcZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at construction; the destructor uses this to choose between
    // setting and unsetting.
    std::optional<std::string> saved_;
};

// 7 March 2024 14:05:09 UTC as a Windows file time.
constexpr std::uint64_t kMarch7 = (1709820309ULL + 11644473600ULL) * 10'000'000ULL;

}  // namespace

TEST(RenameMask, ParseErrorsInBothLanguages) {
    struct Case {
        const char* mask;
        const char* error;
    };
    // The rows fix which error wins. "[[]" is a literal bracket, so "[[]]" leaves one "]" over. A
    // "[" inside an open element makes the outer one unclosed, as in "[N[E]". Element letters are
    // case-sensitive: [c] and [l] are unknown although [C] and [L] exist. A zero position is
    // reported before trailing text, so "[N0x]" complains about numbering, not about the range.
    const Case cases[] = {
        {"[[]]", "Extra “]” — for the bracket itself use [[] and []]"},
        {"a]b", "Extra “]” — for the bracket itself use [[] and []]"},
        {"abc[", "Unclosed bracket “[”"},
        {"[N", "Unclosed bracket “[”"},
        {"[N[E]", "Unclosed bracket “[”"},
        {"[]", "Unknown mask element “[]”"},
        {"[x]", "Unknown mask element “[x]”"},
        {"[Y:M]", "Unknown mask element “[Y:M]”"},
        {"[l]", "Unknown mask element “[l]”"},
        {"[PP]", "Unknown mask element “[PP]”"},
        {"[c]", "Unknown mask element “[c]”"},
        {"[N0]", "“[N0]”: characters are numbered from 1"},
        {"[N2-0]", "“[N2-0]”: characters are numbered from 1"},
        {"[N0x]", "“[N0x]”: characters are numbered from 1"},
        {"[N+2]", "Unclear range “[N+2]”"},
        {"[N,3]", "Unclear range “[N,3]”"},
        {"[N-]", "Unclear range “[N-]”"},
        {"[N3,]", "Unclear range “[N3,]”"},
        {"[N3,-1]", "Unclear range “[N3,-1]”"},
        {"[N3x]", "Unclear range “[N3x]”"},
        {"[N2-3x]", "Unclear range “[N2-3x]”"},
        {"[N99999999999999999999]", "Unclear range “[N99999999999999999999]”"},
        {"[C5:]", "Unclear counter “[C5:]” — example: [C10+5:3]"},
        {"[C:+]", "Unclear counter “[C:+]” — example: [C10+5:3]"},
        {"[C:-1]", "Unclear counter “[C:-1]” — example: [C10+5:3]"},
        {"[C+]", "Unclear counter “[C+]” — example: [C10+5:3]"},
        {"[C1+2+3]", "Unclear counter “[C1+2+3]” — example: [C10+5:3]"},
        {"[C 1]", "Unclear counter “[C 1]” — example: [C10+5:3]"},
        // The first error from the left wins.
        {"[x][N", "Unknown mask element “[x]”"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.mask), c.error) << c.mask;

    // The same kinds of error in Russian. The quoted element is repeated as typed, while the
    // quotation marks follow the language.
    const Language ru = Language::Russian;
    EXPECT_EQ(parse_error("a]", ru), "Лишняя «]» — для самой скобки используйте [[] и []]");
    EXPECT_EQ(parse_error("[N", ru), "Не закрыта скобка «[»");
    EXPECT_EQ(parse_error("[q]", ru), "Неизвестный элемент маски «[q]»");
    EXPECT_EQ(parse_error("[C+]", ru), "Непонятный счётчик «[C+]» — пример: [C10+5:3]");
    EXPECT_EQ(parse_error("[N3x]", ru), "Непонятный диапазон «[N3x]»");
    EXPECT_EQ(parse_error("[N0]", ru), "«[N0]»: символы нумеруются с 1");
}

TEST(RenameMask, ParsedTokens) {
    using namespace mask_token;
    // std::get throws if the mask was refused, which ends the test instead of comparing against
    // nothing.
    auto tokens = [](std::string_view mask) { return std::get<std::vector<MaskToken>>(rename_parse_mask(mask)); };
    // Neighbouring literal pieces merge: "[[]", "x" and "[]]" become one token, not three.
    EXPECT_EQ(tokens("[[]x[]]"), (std::vector<MaskToken>{Literal{"[x]"}}));
    EXPECT_TRUE(tokens("").empty());
    // In "2--1" the first dash separates the bounds and the second is the sign of -1, which counts
    // from the end.
    EXPECT_EQ(tokens("a[N2--1]b[E]"),
              (std::vector<MaskToken>{Literal{"a"}, Name{char_range::FromTo{2, -1}}, Literal{"b"},
                                      Extension{char_range::Whole{}}}));
    // Parts left out stay empty so that the settings can fill them at expansion. A width of 99 is
    // already cut to 12 in the parser.
    EXPECT_EQ(tokens("[C10+5:3][C-3+-2][C:99][C]"),
              (std::vector<MaskToken>{Counter{10, 5, 3}, Counter{-3, -2, std::nullopt},
                                      Counter{std::nullopt, std::nullopt, 12},
                                      Counter{std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(tokens("[n][L][U][F][P][G][S][s][D.M.Y h_m]"),
              (std::vector<MaskToken>{Case{CaseMode::NoChange}, Case{CaseMode::Lower}, Case{CaseMode::Upper},
                                      Case{CaseMode::EveryWord}, Folder{}, ParentFolder{}, Size{}, DateTime{"s"},
                                      DateTime{"D.M.Y h_m"}}));
}

TEST(RenameMask, SplitName) {
    using Pair = std::pair<std::string, std::string>;
    // The last dot splits the name and belongs to neither part. A leading dot does not start an
    // extension, and a folder name is never split.
    EXPECT_EQ(rename_split_name("archive.tar.gz", false), (Pair{"archive.tar", "gz"}));
    EXPECT_EQ(rename_split_name(".profile", false), (Pair{".profile", ""}));
    EXPECT_EQ(rename_split_name("name.", false), (Pair{"name", ""}));
    EXPECT_EQ(rename_split_name("a..b", false), (Pair{"a.", "b"}));
    EXPECT_EQ(rename_split_name("my.photos", true), (Pair{"my.photos", ""}));
}

TEST(RenameMask, RangesCountCharactersNotBytes) {
    struct Case {
        const char* mask;
        const char* name;
        const char* expected;
    };
    // Both bounds are inclusive, so 2-5 gives four characters, while "2,3" means three characters
    // from the second. Negative positions count from the end: in "abcdef", -4 is "c". A start
    // before the name is clamped to its beginning and one past the end gives nothing. The huge
    // count checks that start plus count cannot overflow. The literal after \xFF is split because
    // "b" would otherwise be read as another hex digit.
    const Case cases[] = {
        {"[N2-5]", "abcdef", "bcde"},
        {"[N2,3]", "abcdef", "bcd"},
        {"[N3-]", "abcdef", "cdef"},
        {"[N-4-]", "abcdef", "cdef"},
        {"[N-1]", "abcdef", "f"},
        {"[N2--2]", "abcdef", "bcde"},
        {"[N5-2]", "abcdef", ""},
        {"[N10]", "abcdef", ""},
        {"[N-10-]", "abcdef", "abcdef"},
        {"[N2,0]", "abcdef", ""},
        {"[N2,18446744073709551615]", "abcdef", "bcdef"},
        {"[N]", "abcdef", "abcdef"},
        // Cyrillic, CJK and emoji: one character each, whatever their bytes.
        {"[N2-3]", "привет", "ри"},
        {"[N-2-]", "写真集", "真集"},
        {"[N2]", "a😀b", "😀"},
        {"[E1]", "x.фото", "ф"},
        // An ill-formed byte is one character and survives as it was.
        {"[N2-3]", "a\xFF" "bc", "\xFF" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.mask, file(std::string("/d/") + c.name)), c.expected) << c.mask << " on " << c.name;
    }
}

TEST(RenameMask, Counters) {
    const RenameItem item = file("/d/a.txt");
    // Expands the same item at indexes 0 to n-1, so differences in the output come from the
    // counter alone.
    auto run = [&](std::string_view mask, int n, const RenameSettings& s = {}) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(expand(mask, item, i, s));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(run("[C]", 3), (V{"1", "2", "3"}));
    // The value is start + index * step: 10, 15, 20, each padded with zeros to three digits.
    EXPECT_EQ(run("[C10+5:3]", 3), (V{"010", "015", "020"}));
    EXPECT_EQ(run("[C:99]", 1), (V{"000000000001"}));
    EXPECT_EQ(run("[C-3+2]", 3), (V{"-3", "-1", "1"}));
    EXPECT_EQ(run("[C+-1]", 3), (V{"1", "0", "-1"}));
    RenameSettings s;
    // Index 1 gives 7 - 12 = -5, written "-005". With [C100] the start is the element's own and
    // the step is still -12, giving 100 and then 88, padded to "088".
    s.counter_start = 7;
    s.counter_step = -12;
    s.counter_digits = 3;
    // The sign is not counted in the width.
    EXPECT_EQ(run("[C]", 2, s), (V{"007", "-005"}));
    // The width only pads; a longer number is not cut to three digits.
    EXPECT_EQ(run("[C1234]", 1, s), (V{"1234"}));
    // The settings fill only what the element leaves out.
    EXPECT_EQ(run("[C100]", 2, s), (V{"100", "088"}));
    // Arithmetic wraps instead of failing.
    EXPECT_EQ(run("[C9223372036854775807]", 2), (V{"9223372036854775807", "-9223372036854775808"}));
}

TEST(RenameMask, CaseSwitchesRunAcrossTokens) {
    struct Case {
        const char* mask;
        const char* name;
        const char* expected;
    };
    // A switch holds until the next one and covers literal text too. Word state also carries over:
    // in "[F]x[N]" the literal x begins the word, so the following "ё" stays small. An apostrophe
    // does not start a new word, a hyphen does. Upper-casing may lengthen text, as ß becomes SS.
    const Case cases[] = {
        {"[F][N]", "hello WORLD 2nd", "Hello World 2nd"},
        {"[F][N]", "o'neil-smith", "O'neil-Smith"},
        {"[U]abc[n]Def", "x", "ABCDef"},
        {"[U][N]", "straße", "STRASSE"},
        {"[L][N]", "ПРИВЕТ Мир", "привет мир"},
        {"[F]x[N]", "ёлка", "Xёлка"},
        {"[U][N]", "a\xFF" "b", "A\xFF" "B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand(c.mask, file(std::string("/d/") + c.name)), c.expected) << c.mask << " on " << c.name;
    }
}

TEST(RenameMask, FoldersSizeAndTime) {
    // Must live until the last date expansion below, since its destructor brings the machine's
    // zone back.
    UtcZone utc;
    RenameItem item{"/home/Фото/2024/pic.jpg", 123456, kMarch7, false};
    // [P] is the folder that holds the item and [G] the one above it.
    EXPECT_EQ(expand("[P]_[G]_[S]", item), "2024_Фото_123456");
    EXPECT_EQ(expand("[Y-M-D]", item), "2024-03-07");
    EXPECT_EQ(expand("[hms]", item), "140509");
    EXPECT_EQ(expand("[D.M.Y h_m]", item), "07.03.2024 14_05");
    // Each Y stands for the full four-digit year, so two of them print it twice.
    EXPECT_EQ(expand("[YY]", item), "20242024");
    // No time: nothing at all, not the separators alone.
    item.modified.reset();
    EXPECT_EQ(expand("a[Y-M-D]b", item), "ab");
    // At the root there is no parent folder to name.
    EXPECT_EQ(expand("[P]|[G]", file("/x.txt")), "|");
    EXPECT_EQ(expand("[E]", RenameItem{"/d/my.photos", 0, std::nullopt, true}), "");
}

TEST(RenameMask, IntegerReading) {
    // Reads a leading integer and hands back the unread rest, so a caller can go on parsing from
    // there.
    EXPECT_EQ(rename_parse_int("-12x"), (std::pair<std::int64_t, std::string_view>{-12, "x"}));
    EXPECT_EQ(rename_parse_int("9223372036854775807"),
              (std::pair<std::int64_t, std::string_view>{INT64_MAX, ""}));
    EXPECT_FALSE(rename_parse_int("9223372036854775808"));
    // Refused although the type can hold it: the digits after the sign must themselves fit a
    // positive 64-bit value.
    EXPECT_FALSE(rename_parse_int("-9223372036854775808"));
    EXPECT_FALSE(rename_parse_int("+1"));
    EXPECT_FALSE(rename_parse_int("-"));
    EXPECT_FALSE(rename_parse_int("x1"));
}

TEST(RenameCase, WholeNameModes) {
    // This mode treats the name as one text, so the extension is lowered too; EveryWord below
    // starts a new word after a space, a hyphen and a dot.
    EXPECT_EQ(rename_apply_case(CaseMode::FirstLetter, "hELLO wORLD.TXT"), "Hello world.txt");
    EXPECT_EQ(rename_apply_case(CaseMode::EveryWord, "my FILE-name.TXT"), "My File-Name.Txt");
    EXPECT_EQ(rename_apply_case(CaseMode::Upper, "straße"), "STRASSE");
    // A capital sigma ending a word takes its final form.
    EXPECT_EQ(rename_apply_case(CaseMode::Lower, "ΟΔΟΣ_1"), "οδος_1");
    EXPECT_EQ(rename_apply_case(CaseMode::Lower, "ΟΔΟΣ ΣΑ"), "οδος σα");
    EXPECT_EQ(rename_apply_case(CaseMode::Lower, "АБ\xFFВ"), "аб\xFFв");
    EXPECT_EQ(rename_apply_case(CaseMode::FirstLetter, "ёЛКА"), "Ёлка");
}
