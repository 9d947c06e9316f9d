/*
 * Checks the tables between PETSCII codes and Unicode, and the fixed-length names built from them.
 * Display output gives one character per byte, text output drops padding and writes unprintable
 * codes in brackets, and encoding goes the other way with padding at the end. Several codes can
 * show the same character, so going from text to bytes and back keeps the look but not always the
 * code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/language.hpp"
#include "domain/petscii.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// Taking ints lets the tables list plain hex values; a value over 255 would be cut to its low
// byte.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    for (int b : v) out.push_back(std::uint8_t(b));
    return out;
}

std::string display_row(PetsciiCharset cs, int row) {
    std::vector<std::uint8_t> codes;
    // The counter is an int, since a byte would wrap from 255 to 0 and the last row would never
    // end.
    for (int c = row * 32; c < row * 32 + 32; ++c) codes.push_back(std::uint8_t(c));
    std::string out;
    petscii_append_display(codes, cs, out);
    return out;
}

}  // namespace

// Every code of both sets, 32 per row, "." where a code shows nothing.
TEST(Petscii, EveryCodeOfBothCharacterSets) {
    // Rows 0 and 4 show nothing. Row 6 repeats row 3, and row 7 repeats row 5 except for its last
    // code: 0xFF shows what 0x7E shows, π in this set. The "." at 0x2E is a real full stop, so
    // this output alone cannot tell it from a code without a character.
    const char* upper[8] = {
        "................................",
        " !\"#$%&'()*+,-./0123456789:;<=>?",
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[£]↑←",
        "─♠🭲🭸🭷🭶🭺🭱🭴╮╰╯🭼╲╱🭽🭾•🭻♥🭰╭╳○♣🭵♦┼🮌│π◥",
        "................................",
        " ▌▄▔▁▏▒▕🮏◤🮇├▗└┐▂┌┴┬┤▎▍🮈🮂🮃▃🭿▖▝┘▘▚",
        "─♠🭲🭸🭷🭶🭺🭱🭴╮╰╯🭼╲╱🭽🭾•🭻♥🭰╭╳○♣🭵♦┼🮌│π◥",
        " ▌▄▔▁▏▒▕🮏◤🮇├▗└┐▂┌┴┬┤▎▍🮈🮂🮃▃🭿▖▝┘▘π",
    };
    const char* lower[8] = {
        "................................",
        " !\"#$%&'()*+,-./0123456789:;<=>?",
        "@abcdefghijklmnopqrstuvwxyz[£]↑←",
        "─ABCDEFGHIJKLMNOPQRSTUVWXYZ┼🮌│🮖🮘",
        "................................",
        " ▌▄▔▁▏▒▕🮏🮙🮇├▗└┐▂┌┴┬┤▎▍🮈🮂🮃▃✓▖▝┘▘▚",
        "─ABCDEFGHIJKLMNOPQRSTUVWXYZ┼🮌│🮖🮘",
        " ▌▄▔▁▏▒▕🮏🮙🮇├▗└┐▂┌┴┬┤▎▍🮈🮂🮃▃✓▖▝┘▘🮖",
    };
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(display_row(PetsciiCharset::UppercaseGraphics, row), upper[row]) << "row " << row;
        EXPECT_EQ(display_row(PetsciiCharset::LowercaseUppercase, row), lower[row]) << "row " << row;
    }
}

TEST(Petscii, SingleLookupsReturnScalarValuesOrNothing) {
    struct Case {
        PetsciiCharset cs;
        int code;
        std::optional<char32_t> want;
    };
    const auto U = PetsciiCharset::UppercaseGraphics;
    const auto L = PetsciiCharset::LowercaseUppercase;
    // The same code differs by set: 0xC1 is a spade in one and a capital A in the other. Control
    // codes give no value here, unlike the "." of the display text.
    const Case cases[] = {
        {U, 0x41, U'A'},
        {L, 0x41, U'a'},
        {U, 0xC1, char32_t(0x2660)},
        {L, 0xC1, U'A'},
        {U, 0xFF, char32_t(0x3C0)},
        {L, 0xFF, char32_t(0x1FB96)},
        {U, 0x0D, std::nullopt},
        {L, 0x8D, std::nullopt},
        {U, 0x5D, U']'},
        {L, 0x5B, U'['},
        {U, 0x7E, char32_t(0x3C0)},
        {U, 0xDF, char32_t(0x25E5)},
        {L, 0xA0, U' '},
        {L, 0xE0, U' '},
        {L, 0x60, char32_t(0x2500)},
        {L, 0xDB, char32_t(0x253C)},
    };
    for (const auto& c : cases) {
        // The code is printed from its int, because a uint8_t would come out as a character and
        // ignore std::hex.
        EXPECT_EQ(petscii_to_char(c.cs, std::uint8_t(c.code)), c.want) << std::hex << c.code;
    }
}

TEST(Petscii, AppendDisplayKeepsOneCharacterPerByte) {
    std::string out = "x";
    // No bytes add nothing, and the text already in the string is kept.
    petscii_append_display({}, PetsciiCharset::UppercaseGraphics, out);
    EXPECT_EQ(out, "x");
    petscii_append_display(bytes_of({0x0D, 0x48, 0x8D}), PetsciiCharset::LowercaseUppercase, out);
    EXPECT_EQ(out, "x.h.");
}

TEST(Petscii, CharsetLabelsFollowTheLanguage) {
    EXPECT_EQ(word(Language::Russian, msg_of(petscii_charset_label(PetsciiCharset::LowercaseUppercase))),
              "Строчные/прописные");
    EXPECT_EQ(word(Language::English, msg_of(petscii_charset_label(PetsciiCharset::UppercaseGraphics))),
              "Uppercase/graphics");
}

TEST(Petscii, TextOfNamesDropsOnlyTrailingPadding) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* want;
    };
    // Both 0xA0 and 0x00 count as padding, even mixed, but only at the end. Inside a name 0xA0
    // reads as a space, and a code without a character becomes its hex value in brackets, such as
    // [0D]. 0x41 reads as a capital, as in the uppercase set.
    const Case cases[] = {
        {bytes_of({0x41, 0x42, 0x43, 0xA0, 0xA0}), "ABC"},
        {bytes_of({0x41, 0xA0, 0x42}), "A B"},
        {bytes_of({0x41, 0x0D, 0x42}), "A[0D]B"},
        {bytes_of({0x41, 0x00, 0xA0, 0x00}), "A"},
        {bytes_of({0x00, 0x41}), "[00]A"},
        {bytes_of({0x9F, 0x5C, 0xFF}), "[9F]£π"},
        {bytes_of({0xA0, 0xA0}), ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(petscii_to_text(c.bytes), c.want);
}

TEST(Petscii, EncodingPicksTheLowestCodeAndPads) {
    auto hello = petscii_encode_name("hello world", msg("D64 filename"));
    ASSERT_TRUE(hello.ok());
    // Small letters take the codes of the capitals, so h becomes 0x48. The 11 characters are
    // followed by five bytes of 0xA0 to make 16.
    const PetsciiName want = {0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x20, 0x57, 0x4F,
                              0x52, 0x4C, 0x44, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0};
    EXPECT_EQ(*hello, want);

    struct Case {
        const char* text;
        std::vector<std::uint8_t> prefix;
    };
    // Where several codes show a character the lowest is used: π is at 0x7E, 0xDE and 0xFF and
    // becomes 0x7E, and the spade becomes 0x61, not 0xC1. A name of 16 characters fills the field
    // and leaves no padding.
    const Case cases[] = {
        {"GAME", bytes_of({0x47, 0x41, 0x4D, 0x45})},
        {"π", bytes_of({0x7E})},
        {"£↑←", bytes_of({0x5C, 0x5E, 0x5F})},
        {"─♠▌▚", bytes_of({0x60, 0x61, 0xA1, 0xBF})},
        {"🭲", bytes_of({0x62})},
        {"1234567890123456",
         bytes_of({0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36})},
    };
    for (const auto& c : cases) {
        auto r = petscii_encode_name(c.text, Message::outside("F"));
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), r->begin())) << c.text;
        for (std::size_t i = c.prefix.size(); i < 16; ++i) EXPECT_EQ((*r)[i], 0xA0) << c.text;
    }
    // Every shown character encodes back to a code that shows it (0xA0 is padding).
    for (int code = 0x20; code <= 0xFF; ++code) {
        // 0x80 to 0x9F show nothing, and 0xA0 alone would be stripped to an empty name, which is
        // refused.
        if (code >= 0x80 && code <= 0xA0) continue;
        const std::uint8_t b = std::uint8_t(code);
        const std::string text = petscii_to_text(std::span(&b, 1));
        auto r = petscii_encode_name(text, Message::outside("F"));
        ASSERT_TRUE(r.ok()) << code;
        // The result may be lower than the code it came from: 0xE0 shows a space and encodes to
        // 0x20. So the shown text is compared, not the byte.
        EXPECT_LE((*r)[0], code);
        EXPECT_EQ(petscii_to_text(std::span(r->data(), 1)), text) << code;
    }
}

TEST(Petscii, EncodingRefusalsInBothLanguages) {
    struct Case {
        const char* text;
        const char* en;
        const char* ru;
    };
    // The length is checked before the characters: 17 characters with "_" at the end are refused
    // as too long, not for the "_". The limit counts characters, not UTF-8 bytes. An invalid byte
    // is named as U+FFFD, so the message itself stays valid text.
    const Case cases[] = {
        {"", "Name cannot be empty.", "Поле «Name» не может быть пустым."},
        {"12345678901234567", "Name can contain up to 16 PETSCII characters.",
         "Поле «Name» вмещает не более 16 символов PETSCII."},
        {"1234567890123456_", "Name can contain up to 16 PETSCII characters.",
         "Поле «Name» вмещает не более 16 символов PETSCII."},
        {"a_b", "Character “_” cannot be represented in PETSCII.", "Символ «_» нельзя записать в PETSCII."},
        {"ä", "Character “ä” cannot be represented in PETSCII.", "Символ «ä» нельзя записать в PETSCII."},
        {"a\tb", "Character “\t” cannot be represented in PETSCII.", "Символ «\t» нельзя записать в PETSCII."},
        {"x\xff", "Character “\xEF\xBF\xBD” cannot be represented in PETSCII.",
         "Символ «\xEF\xBF\xBD» нельзя записать в PETSCII."},
    };
    for (const auto& c : cases) {
        auto failed = petscii_encode_name(c.text, Message::outside("Name"));
        ASSERT_FALSE(failed.ok()) << c.text;
        EXPECT_EQ(word(Language::English, failed.error().message), c.en);
        EXPECT_EQ(failed.error().kind, ErrorKind::InvalidInput);
        EXPECT_EQ(word(Language::Russian, failed.error().message), c.ru);
    }
    // The field's own name reads in the language the refusal is worded in.
    auto unnamed = petscii_encode_name("", msg("Disk label"));
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(word(Language::English, unnamed.error().message), "Disk label cannot be empty.");
    EXPECT_EQ(word(Language::Russian, unnamed.error().message), "Поле «Метка диска» не может быть пустым.");
}

TEST(Petscii, DiskIdsHoldTwoCharacters) {
    auto one = petscii_encode_disk_id("a", Message::outside("Disk ID"));
    ASSERT_TRUE(one.ok());
    // The same rules as for names with a length of two: the letter takes its capital's code and
    // the free place gets 0xA0.
    EXPECT_EQ(*one, (PetsciiDiskId{0x41, 0xA0}));
    auto two = petscii_encode_disk_id("2a", Message::outside("Disk ID"));
    ASSERT_TRUE(two.ok());
    EXPECT_EQ(*two, (PetsciiDiskId{0x32, 0x41}));
    auto three = petscii_encode_disk_id("abc", Message::outside("Disk ID"));
    ASSERT_FALSE(three.ok());
    // The limit in the text follows the field, 2 here and 16 for names.
    EXPECT_EQ(word(Language::English, three.error().message), "Disk ID can contain up to 2 PETSCII characters.");
}
