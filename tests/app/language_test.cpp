/*
 * Checks how texts are looked up in the current or a named language: plain, with a context, with
 * arguments and by plural form, and what is shown when a catalogue lacks the text. The current
 * language is shared state that outlives a test, so the tests that switch it hold a guard. The
 * plural rule and the pattern formatting are called directly and need no switch.
 */
#include <gtest/gtest.h>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/text_catalogue.hpp"

using namespace varnwick;

namespace {

// Takes the language at construction, so it has to be declared before the first set_language. The
// destructor puts it back even when a test leaves early.
struct LanguageGuard {
    Language before = current_language();
    ~LanguageGuard() { set_language(before); }
};

}  // namespace

TEST(Language, PluralRulesOfTheCatalogues) {
    struct Case {
        std::uint64_t n;
        unsigned russian;  // 0 one, 1 few, 2 many
        unsigned english;  // 0 one, 1 other
    };
    // In Russian the last two digits decide: 21 takes form 0, but 11 and 111 take form 2, and 22
    // takes form 1. 4294967297, the value past 32 bits, ends in 7 and so takes form 2.
    const Case cases[] = {
        {0, 2, 1},   {1, 0, 0},   {2, 1, 1},    {4, 1, 1},    {5, 2, 1},    {11, 2, 1},        {12, 2, 1},
        {14, 2, 1},  {21, 0, 1},  {22, 1, 1},   {25, 2, 1},   {101, 0, 1},  {111, 2, 1},       {112, 2, 1},
        {1001, 0, 1}, {1011, 2, 1}, {1000001, 0, 1}, {1000000, 2, 1},
        // Past 32 bits: cut to 32 bits it would be 1.
        {(std::uint64_t{1} << 32) + 1, 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(catalogue_of(Language::Russian).plural_form(c.n), c.russian) << c.n;
        EXPECT_EQ(catalogue_of(Language::English).plural_form(c.n), c.english) << c.n;
    }
}

TEST(Language, PluralTextsFollowTheLanguage) {
    LanguageGuard guard;
    set_language(Language::Russian);
    // The first number picks the form and the last one fills the braces, so the count is passed
    // twice.
    EXPECT_EQ(trn(1, "{} item", "{} items", 1), "1 элемент");
    EXPECT_EQ(trn(3, "{} item", "{} items", 3), "3 элемента");
    EXPECT_EQ(trn(11, "{} item", "{} items", 11), "11 элементов");
    EXPECT_EQ(trn(21, "{} item", "{} items", 21), "21 элемент");
    set_language(Language::English);
    EXPECT_EQ(trn(1, "{} item", "{} items", 1), "1 item");
    EXPECT_EQ(trn(0, "{} item", "{} items", 0), "0 items");
    // A plural text the catalogues lack takes the English rule.
    set_language(Language::Russian);
    // The key brings two texts, so Russian form 2, as for 5, would have nothing to pick.
    EXPECT_EQ(trn(1, "{} thing nobody translated", "{} things nobody translated", 1), "1 thing nobody translated");
    EXPECT_EQ(trn(2, "{} thing nobody translated", "{} things nobody translated", 2), "2 things nobody translated");
}

TEST(Language, TextsFollowTheSwitch) {
    LanguageGuard guard;
    set_language(Language::Russian);
    EXPECT_EQ(tr("Cancel"), "Отмена");
    EXPECT_EQ(tr(Language::English, "Cancel"), "Cancel");
    set_language(Language::English);
    EXPECT_EQ(tr("Cancel"), "Cancel");
    EXPECT_EQ(tr(Language::Russian, "Cancel"), "Отмена");
    // The key is built at compile time and holds no language; that is chosen at the lookup.
    constexpr TextKey held = text_key("Cancel");
    EXPECT_EQ(tr(Language::Russian, held), "Отмена");
}

TEST(Language, AContextTellsApartTwoReadingsOfOneEnglishText) {
    LanguageGuard guard;
    set_language(Language::Russian);
    EXPECT_EQ(tr("Accessed"), "Открыт");
    EXPECT_EQ(trc("columns", "Accessed"), "Дата доступа");
    constexpr TextKey column = text_keyc("columns", "Accessed");
    EXPECT_EQ(tr(column), "Дата доступа");
    // The context only picks the entry and never shows up in the text.
    EXPECT_EQ(trc(Language::English, "columns", "Accessed"), "Accessed");
}

TEST(Language, TextWithArgumentsFollowsTheSwitch) {
    LanguageGuard guard;
    const std::string name = "отчёт.txt";
    set_language(Language::Russian);
    EXPECT_EQ(trf("“{}” already exists", name), "«отчёт.txt» уже существует");
    set_language(Language::English);
    EXPECT_EQ(trf("“{}” already exists", name), "“отчёт.txt” already exists");
}

TEST(Language, AMissingTextIsItsEnglishKey) {
    LanguageGuard guard;
    set_language(Language::Russian);
    EXPECT_EQ(tr("A text no catalogue holds"), "A text no catalogue holds");
    // "Cancel" does have a Russian text, but an unknown context does not fall back to the entry
    // without one.
    EXPECT_EQ(trc("nowhere", "Cancel"), "Cancel");
    EXPECT_EQ(trf("{} texts no catalogue holds", 3), "3 texts no catalogue holds");
}

TEST(Language, ATranslatedPatternThatDoesNotFormatFallsBackToEnglish) {
    const std::string seven = "7";
    int three = 3;
    // The catalogue check keeps this from happening; should a pattern slip
    // through, the text is still shown, in English.
    EXPECT_EQ(text_format::format("{} из {:d}", "{} of {}", three, seven), "3 of 7");
    // Three places for two arguments fail as a whole: the English pattern replaces the text, with
    // no half-filled result.
    EXPECT_EQ(text_format::format("{} из {} из {}", "{} of {}", three, seven), "3 of 7");
    // A translation may put the arguments in its own order.
    EXPECT_EQ(text_format::format("из {1} — {0}", "{} of {}", three, seven), "из 7 — 3");
}
