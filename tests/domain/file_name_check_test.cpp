/*
 * Runs check_file_name over a table of names and compares each verdict, a NameProblem or no
 * problem, with the expected one. Names that break several rules at once pin which rule wins, so
 * the table fixes the order of the tests as well as the rules. A second table pins the English and
 * Russian wording reached through name_problem_text, msg_of and word.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/file_name_check.hpp"
#include "domain/language.hpp"

using namespace varnwick;

namespace {

// n counts copies of piece, not bytes; zero or less gives an empty string.
std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

TEST(FileNameCheck, VerdictsInTestOrder) {
    using P = NameProblem;
    // Shows that the limit counts UTF-16 units: 128 copies are 256 units and too long, while 127
    // copies are 254 units and pass although they take 508 bytes.
    const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    struct Case {
        std::string name;
        std::optional<NameProblem> problem;
    };
    // "con:" reports its colon and "CON." its last dot before the reserved name is considered, and
    // 299 letters plus a dot report the dot rather than the length. A reserved name is matched
    // without regard to case against the text before the first dot, with spaces trimmed at its end
    // but not at its start: "aux .log" is refused, " con" passes. Superscript digits count after
    // COM and LPT. The NUL row passes its length, or the string would end at "a".
    const Case cases[] = {
        {"", P::EmptyName},
        {".", P::EmptyName},
        {"..", P::EmptyName},
        {"...", P::EndsWithDotOrSpace},
        {"   ", P::EndsWithDotOrSpace},
        {"a|b", P::InvalidCharacters},
        {"a:b", P::InvalidCharacters},
        {"x?", P::InvalidCharacters},
        {"a\tb", P::InvalidCharacters},
        {"a\nb", P::InvalidCharacters},
        {std::string("a\0b", 3), P::InvalidCharacters},
        {"a\"b", P::InvalidCharacters},
        {"a<b>", P::InvalidCharacters},
        {"a*", P::InvalidCharacters},
        {"a/b", P::InvalidCharacters},
        {"a\\b", P::InvalidCharacters},
        {"a\x7f"
         "b",
         std::nullopt},
        {"con:", P::InvalidCharacters},
        {"CON.", P::EndsWithDotOrSpace},
        {"nul ", P::EndsWithDotOrSpace},
        {repeat("a", 299) + ".", P::EndsWithDotOrSpace},
        {repeat("a", 255), std::nullopt},
        {repeat("a", 256), P::TooLong},
        {repeat("я", 255), std::nullopt},  // 510 bytes but 255 units
        {repeat(astral, 128), P::TooLong},
        {repeat(astral, 127), std::nullopt},
        {"con", P::ReservedWindowsName},
        {"Con.txt", P::ReservedWindowsName},
        {"nul.tar.gz", P::ReservedWindowsName},
        {"aux .log", P::ReservedWindowsName},
        {"CONOUT$", P::ReservedWindowsName},
        {"conin$.x", P::ReservedWindowsName},
        {"Com1", P::ReservedWindowsName},
        {"lpt9.txt", P::ReservedWindowsName},
        {"COM\xC2\xB9", P::ReservedWindowsName},
        {"lpt\xC2\xB3.dat", P::ReservedWindowsName},
        {"nul\xE3\x80\x80.txt", P::ReservedWindowsName},  // U+3000 trimmed from the stem
        {"COM0", std::nullopt},
        {"LPT10", std::nullopt},
        {"CONX", std::nullopt},
        {" con", std::nullopt},
        {"con_1", std::nullopt},
        {"CLOCK$", std::nullopt},
        {".con", std::nullopt},
        {"COM\xC2\xB4", std::nullopt},
        {"report\xC2\xA0", std::nullopt},  // a no-break space at the end is allowed
        {"Отчёт 2024.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(check_file_name(c.name), c.problem) << c.name;
}

TEST(FileNameCheck, ProblemTextsInBothLanguages) {
    struct Case {
        NameProblem problem;
        const char* en;
        const char* ru;
    };
    // DuplicateTarget and AlreadyTaken have texts here but no row in the verdict table, where
    // check_file_name is given a single name and nothing to compare it with.
    const Case cases[] = {
        {NameProblem::EmptyName, "empty name", "пустое имя"},
        {NameProblem::InvalidCharacters, "invalid characters \\ / : * ? \" < > |",
         "недопустимые символы \\ / : * ? \" < > |"},
        {NameProblem::ReservedWindowsName, "reserved Windows name", "зарезервированное имя Windows"},
        {NameProblem::EndsWithDotOrSpace, "name cannot end with a dot or a space",
         "имя не может кончаться точкой или пробелом"},
        {NameProblem::TooLong, "name is too long", "слишком длинное имя"},
        {NameProblem::DuplicateTarget, "several items would get this name", "такое имя получат несколько объектов"},
        {NameProblem::AlreadyTaken, "this name is already taken", "такое имя уже занято"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(word(Language::English, msg_of(name_problem_text(c.problem))), c.en);
        EXPECT_EQ(word(Language::Russian, msg_of(name_problem_text(c.problem))), c.ru);
    }
}
