/*
 * Checks messages that keep their key and values and become text only when a language is asked
 * for. The English text is the key, so one Message can be worded in Russian and English with ru
 * and en. Plurals, nested messages, outside text and errors all rest on this, and equality
 * compares what a message holds, not how it reads.
 */
#include <gtest/gtest.h>

#include "domain/error.hpp"
#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/text_catalogue.hpp"

using namespace varnwick;

namespace {
std::string ru(const Message& m) { return word(Language::Russian, m); }
std::string en(const Message& m) { return word(Language::English, m); }
}  // namespace

TEST(Message, IsWordedInTheLanguageAskedWhenShownNotWhenMade) {
    const Message exists = msg("“{}” already exists", std::string("отчёт.txt"));
    EXPECT_EQ(ru(exists), "«отчёт.txt» уже существует");
    EXPECT_EQ(en(exists), "“отчёт.txt” already exists");
    EXPECT_EQ(ru(msg("Cancel")), "Отмена");
    // The context "columns" selects the translation meant for a column heading.
    EXPECT_EQ(ru(msgc("columns", "Accessed")), "Дата доступа");
    EXPECT_EQ(ru(msg_of(text_key("Cancel"))), "Отмена");
    // A text no catalogue holds reads as its English key.
    EXPECT_EQ(ru(msg("{} texts no catalogue holds", 3)), "3 texts no catalogue holds");
}

TEST(Message, PluralsTakeTheFormOfTheLanguage) {
    struct Case {
        std::uint64_t n;
        const char* russian;
        const char* english;
    };
    for (const Case& c : {Case{1, "1 элемент", "1 item"}, Case{3, "3 элемента", "3 items"},
                          Case{11, "11 элементов", "11 items"}, Case{21, "21 элемент", "21 items"},
                          Case{0, "0 элементов", "0 items"}}) {
        // The count goes in twice: the first chooses the plural form, the last fills the braces.
        // For 21 Russian takes the singular form and English the plural.
        const Message m = msgn(c.n, "{} item", "{} items", c.n);
        EXPECT_EQ(ru(m), c.russian);
        EXPECT_EQ(en(m), c.english);
    }
}

TEST(Message, MessagesInsideOthersAndOneAfterAnotherAreWordedInTheSameLanguage) {
    const Message inner = msg("“{}” already exists", std::string("a.txt"));
    const Message outer = msg("Cannot copy “{}” into itself", inner) + msg("Cancel");
    // Each part brings its own translation and quote marks, and + puts nothing between the parts.
    EXPECT_EQ(ru(outer), "Нельзя скопировать ««a.txt» уже существует» в саму себя" "Отмена");
    // Words that are not ours stay as they are, braces included.
    const Message reply = msg("“{}” already exists", Message::outside("{0} 550 ошибка"));
    EXPECT_EQ(en(reply), "“{0} 550 ошибка” already exists");
    Message grown;
    EXPECT_TRUE(grown.empty());
    grown += Message::outside("x");
    grown += msg("Cancel");
    EXPECT_EQ(ru(grown), "xОтмена");
}

TEST(Message, ValuesKeepTheirTypeForTheirFormat) {
    // 2.25 is exact in binary, so the tie rounds to the even digit and gives 2.2.
    EXPECT_EQ(en(msg("{:.1f} MB of {} ({}%)", 2.25, std::uint64_t{7}, -3)), "2.2 MB of 7 (-3%)");
    EXPECT_EQ(en(msg("{:>4}|{}", 42, true)), "  42|true");
}

TEST(Message, AnErrorCarriesItsMessageUnworded) {
    const Error e(ErrorKind::AlreadyExists, msg("“{}” already exists", std::string("b")));
    EXPECT_EQ(ru(e.message), "«b» уже существует");
    // A plain string becomes outside text, so its braces are not taken for a place to fill.
    const Error outside(ErrorKind::Other, std::string("libfoo: bad {}"));
    EXPECT_EQ(ru(outside.message), "libfoo: bad {}");
    EXPECT_EQ(ru(cancelled_error().message), "Отменено");
}

TEST(Message, EqualWhenTheSameKeysHoldTheSameValues) {
    EXPECT_EQ(msg("“{}” already exists", std::string("a")), msg("“{}” already exists", "a"));
    EXPECT_FALSE(msg("“{}” already exists", std::string("a")) == msg("“{}” already exists", std::string("b")));
    EXPECT_FALSE(msg("Cancel") == msgc("columns", "Cancel"));
    EXPECT_EQ(msgn(3, "{} item", "{} items", 3), msgn(3, "{} item", "{} items", 3));
    // Both read "3 items" in English, but the count that chose the form is part of the message.
    EXPECT_FALSE(msgn(3, "{} item", "{} items", 3) == msgn(4, "{} item", "{} items", 3));
    EXPECT_EQ(msg("Copy failed: {}", msg("Cancel")), msg("Copy failed: {}", msg("Cancel")));
    // A key and outside text with the same letters differ, since only the key would be translated.
    EXPECT_FALSE(msg("Copy failed: {}", msg("Cancel")) == msg("Copy failed: {}", Message::outside("Cancel")));
    // No outside words are no message at all.
    EXPECT_TRUE(Message::outside("").empty());
    EXPECT_EQ(Message::outside(""), Message());
}
