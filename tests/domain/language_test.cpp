/*
 * Checks the choice between English and Russian text, including plural forms and texts with
 * arguments. The language is shared state that tr, plural and trf read at each call, so the tests
 * set it before reading and finish on English.
 */
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "domain/language_format.hpp"

using namespace varnwick;

TEST(Language, RussianPluralsTakeThreeForms) {
    struct Case {
        std::uint64_t n;
        const char* want;
    };
    // The last digit decides, except that 11 to 14 take the third form: 21 gives "файл", but 111
    // gives "файлов" as it ends in 11.
    const Case cases[] = {
        {0, "файлов"},  {1, "файл"},  {2, "файла"},  {4, "файла"},  {5, "файлов"},   {11, "файлов"},  {12, "файлов"},
        {14, "файлов"}, {21, "файл"}, {22, "файла"}, {101, "файл"}, {111, "файлов"}, {112, "файлов"}, {1000001, "файл"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plural_ru(c.n, "файл", "файла", "файлов"), c.want) << c.n;
    }
}

TEST(Language, TextPairFollowsTheSwitch) {
    set_language(Language::Russian);
    EXPECT_EQ(tr("Cancel", "Отмена"), "Отмена");
    EXPECT_EQ(plural(3, "file", "files", "файл", "файла", "файлов"), "файла");
    set_language(Language::English);
    EXPECT_EQ(tr("Cancel", "Отмена"), "Cancel");
    EXPECT_EQ(plural(1, "file", "files", "файл", "файла", "файлов"), "file");
    EXPECT_EQ(plural(0, "file", "files", "файл", "файла", "файлов"), "files");
}

TEST(Language, TextWithArgumentsFollowsTheSwitch) {
    const std::string name = "отчёт.txt";
    set_language(Language::Russian);
    EXPECT_EQ(trf("“{}” already exists", "«{}» уже существует", name), "«отчёт.txt» уже существует");
    // A translation may put the arguments in its own order.
    EXPECT_EQ(trf("{} of {}", "из {1} — {0}", 3, std::string("7")), "из 7 — 3");
    set_language(Language::English);
    EXPECT_EQ(trf("{} of {}", "из {1} — {0}", 3, std::string("7")), "3 of 7");
}
