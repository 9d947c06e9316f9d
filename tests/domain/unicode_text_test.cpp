/*
 * Checks UTF-8 validation and repair, then lowercasing, ASCII-only case handling and trimming of
 * Unicode white space. Strings with broken bytes are used on purpose, since these functions must
 * give a defined result for them too.
 */
#include <gtest/gtest.h>

#include "domain/unicode_text.hpp"

using namespace varnwick;

TEST(UnicodeText, WellFormedUtf8) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Each maximal broken part becomes one U+FFFD: the cut-short E2 82 gives one, but in ED A0 80
    // no byte can continue a valid sequence, so it gives three.
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"Ёж \xF0\x9F\x98\x80", true, "Ёж \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         false, "a" + fffd + "b"},
        {"\xC0\xAF", false, fffd + fffd},                        // overlong "/"
        {"\xED\xA0\x80", false, fffd + fffd + fffd},             // a surrogate half
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE2\x82", false, fffd},                               // cut short: one maximal part
        {"\xE2\x82"
         "x",
         false, fffd + "x"},
        {"\xF0\x9F\x98", false, fffd},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
        EXPECT_EQ(to_valid_utf8(c.text), c.repaired) << c.text;
    }
}

TEST(UnicodeText, CaseSpaceAndLength) {
    EXPECT_EQ(full_lower("ÀÉÎ ПРИВЕТ Straße"), "àéî привет straße");
    // An invalid byte passes through unchanged. The literal is split because B would otherwise be
    // read as part of the hex escape.
    EXPECT_EQ(full_lower("a\xFF"
                         "B"),
              "a\xFF"
              "b");
    EXPECT_EQ(ascii_upper("abc-яж"), "ABC-яж");
    EXPECT_TRUE(ascii_equal_ignore_case("D64+FTP", "d64+ftp"));
    EXPECT_FALSE(ascii_equal_ignore_case("Ж", "ж"));

    EXPECT_EQ(trim_unicode_space("\xE3\x80\x80 \t a b \xC2\xA0\n"), "a b");
    // Only the end is trimmed, here of U+2029; the leading space stays.
    EXPECT_EQ(trim_unicode_space_end(" a\xE2\x80\xA9"), " a");
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"
                                 "a"),
              "\xE2\x80\x8B"
              "a");  // zero-width space is no white space
    EXPECT_EQ(trim_unicode_space("   "), "");
}
