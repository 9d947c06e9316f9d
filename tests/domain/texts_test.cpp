/*
 * Pins the display strings for sizes, item counts, times and raw byte fields. The size and count
 * tests run a table of inputs through both languages, so English and Russian must agree on the
 * number and differ only in wording. Times depend on the process-wide time zone, so that test sets
 * the zone first through a guard that restores it on scope exit. Expected non-ASCII results are
 * often spelled as UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "domain/language.hpp"
#include "domain/texts.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// Sets the process time zone for one test and puts the old one back.
struct TimeZoneGuard {
    explicit TimeZoneGuard(const char* tz) {
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", tz, 1);
        // The C library caches the zone, so a changed TZ needs tzset to take effect reliably.
        tzset();
    }
    ~TimeZoneGuard() {
        if (saved) {
            setenv("TZ", saved->c_str(), 1);
        } else {
            // An unset TZ means the system default, while an empty one means UTC, so the two must
            // not be mixed up.
            unsetenv("TZ");
        }
        tzset();
    }
    std::optional<std::string> saved;
};

std::string field_text(std::vector<std::uint8_t> bytes) { return byte_field_text(bytes); }

}  // namespace

TEST(Texts, SizesInBothLanguages) {
    struct Case {
        std::uint64_t bytes;
        const char* en;
        const char* ru;
    };
    // The unit is chosen before rounding: 1,048,575 bytes is still below 1 MB, so it shows as 1024
    // KB. PB is the last unit, so 2^61 bytes gives 2048 PB.
    const Case cases[] = {
        {0, "0 B", "0 Б"},
        {512, "512 B", "512 Б"},
        {1023, "1023 B", "1023 Б"},
        {1024, "1.00 KB", "1.00 КБ"},
        {1152, "1.12 KB", "1.12 КБ"},  // 1.125 exactly: a tie goes to the even digit
        {1536, "1.50 KB", "1.50 КБ"},
        {10'240, "10.0 KB", "10.0 КБ"},
        {15'360, "15.0 KB", "15.0 КБ"},
        {102'349, "100.0 KB", "100.0 КБ"},  // 99.95… KB: thresholds come before rounding
        {102'400, "100 KB", "100 КБ"},
        {153'600, "150 KB", "150 КБ"},
        {1'048'575, "1024 KB", "1024 КБ"},
        {1'048'576, "1.00 MB", "1.00 МБ"},
        {1ull << 30, "1.00 GB", "1.00 ГБ"},
        {1ull << 40, "1.00 TB", "1.00 ТБ"},
        {1ull << 50, "1.00 PB", "1.00 ПБ"},
        {1ull << 61, "2048 PB", "2048 ПБ"},
        {std::numeric_limits<std::uint64_t>::max(), "16384 PB", "16384 ПБ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_size(c.bytes, Language::English), c.en) << c.bytes;
        EXPECT_EQ(format_size(c.bytes, Language::Russian), c.ru) << c.bytes;
        EXPECT_EQ(test::russian(size_message(c.bytes)), c.ru) << c.bytes;
    }
}

TEST(Texts, ItemCounts) {
    struct Case {
        std::uint64_t n;
        const char* en;
        const char* ru;
    };
    // Russian picks its form by the last digits: 21 and 101 go with 1, 22 and 104 with 2, but 11
    // to 14, 111 and 114 go with 5.
    const Case cases[] = {
        {0, "0 items", "0 элементов"},       {1, "1 item", "1 элемент"},          {2, "2 items", "2 элемента"},
        {4, "4 items", "4 элемента"},        {5, "5 items", "5 элементов"},       {11, "11 items", "11 элементов"},
        {12, "12 items", "12 элементов"},    {14, "14 items", "14 элементов"},    {21, "21 items", "21 элемент"},
        {22, "22 items", "22 элемента"},     {101, "101 items", "101 элемент"},   {104, "104 items", "104 элемента"},
        {111, "111 items", "111 элементов"}, {114, "114 items", "114 элементов"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_item_count(c.n, Language::English), c.en);
        EXPECT_EQ(format_item_count(c.n, Language::Russian), c.ru);
    }
}

TEST(Texts, LocalTimes) {
    EXPECT_EQ(format_time(std::nullopt), "\xE2\x80\x94");
    {
        // POSIX zone strings count west as positive, so MSK-3 is three hours ahead of UTC: 13:05
        // UTC becomes 16:05.
        TimeZoneGuard tz("MSK-3");
        EXPECT_EQ(format_time(file_time_from_unix(1709816700)), "07.03.2024  16:05");
        EXPECT_EQ(format_time(file_time_from_unix(1709758800)), "07.03.2024  00:00");  // local midnight
    }
    TimeZoneGuard utc("UTC0");
    // Half a minute before the epoch is 23:59:30 the day before; the seconds are dropped, not
    // rounded.
    EXPECT_EQ(format_time(file_time_from_unix(-30)), "31.12.1969  23:59");
    EXPECT_EQ(format_time(file_time_from_unix(1709816700, 999'999'999)), "07.03.2024  13:05");
    EXPECT_EQ(format_time(FileTime{0}), "01.01.1601  00:00");
}

TEST(Texts, ByteFields) {
    const std::string dash = "\xE2\x80\x94";
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // Text ends at the first zero byte and is decoded as Windows-1252. Control bytes count as
    // spaces, the ends are trimmed, and a field left empty becomes a dash.
    const Case cases[] = {
        {{0, 'A', 'B'}, dash},
        {{' ', 0x01, 0xA0, '\t', 0, 'x'}, dash},
        {{}, dash},
        {{0x41, 0x42, 0x00, 0x43}, "AB"},
        {{0x85}, "\xE2\x80\xA6"},  // an ellipsis, never trimmed
        {{0x81}, "\xEF\xBF\xBD"},  // undefined in the code page
        {{0x80, 0x9F}, "\xE2\x82\xAC\xC5\xB8"},
        {{'a', '\t', 'b'}, "a b"},
        {{'\t', 'a', 'b', '\t'}, "ab"},
        {{'a', ' ', ' ', 'b'}, "a  b"},
        {{0xE9, 0xFF}, "\xC3\xA9\xC3\xBF"},
        {{0xA0, 'x', 0xA0}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(field_text(c.bytes), c.text);

    // A field with no zero byte is read to its full length: 32 bytes less the trimmed space and
    // DEL leave 30.
    std::vector<std::uint8_t> full(32, 'Z');
    full[0] = ' ';
    full[31] = 0x7F;
    EXPECT_EQ(field_text(full), std::string(30, 'Z'));
}
