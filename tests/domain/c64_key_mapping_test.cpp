/*
 * Checks how typed characters and host keys turn into the C64 keys to hold down, mostly through
 * tables of input and expected keys. Characters and keys with a fixed meaning have separate
 * lookups, and Ctrl and Commodore are added to a key list in a step of their own. An empty
 * optional means that the lookup has no C64 key to offer.
 */
#include "domain/c64_key_mapping.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace varnwick;

TEST(C64KeyMapping, CharactersGoToTheirC64Keys) {
    struct Case {
        char32_t c;
        // Adds left_shift for letters only. For signs the character alone decides: '!' gives
        // left_shift and 1 without it, and a space stays plain with it.
        bool shift;
        std::optional<C64Keys> keys;
    };
    const std::vector<Case> cases = {
        {U'a', false, C64Keys{"a"}},
        {U'A', false, C64Keys{"a"}},  // Caps Lock: the case does not matter
        {U'A', true, C64Keys{"left_shift", "a"}},
        {U'z', true, C64Keys{"left_shift", "z"}},
        {U'7', false, C64Keys{"7"}},
        {U'!', false, C64Keys{"left_shift", "1"}},
        {U'"', true, C64Keys{"left_shift", "2"}},
        {U')', false, C64Keys{"left_shift", "9"}},
        {U'@', false, C64Keys{"at"}},
        {U'=', false, C64Keys{"equals"}},
        {U'?', false, C64Keys{"left_shift", "slash"}},
        {U']', false, C64Keys{"left_shift", "semicolon"}},
        {U'\\', false, C64Keys{"pound"}},
        {U'\u00A3', false, C64Keys{"pound"}},
        {U'^', false, C64Keys{"arrow_up"}},
        {U'`', false, C64Keys{"arrow_left"}},
        {U'\n', false, C64Keys{"return"}},
        {U' ', true, C64Keys{"space"}},
        {U'\u2660', false, C64Keys{"left_shift", "a"}},  // a PETSCII graphic
        {U'\u258C', false, C64Keys{"commodore", "k"}},
        {U'\u00E9', false, std::nullopt},
        {U'\U0001F600', false, std::nullopt},
        {U'{', false, std::nullopt},
    };
    // The cast prints the code point as a number; from C++20 on a char32_t cannot be written to a
    // narrow stream.
    for (const Case& c : cases) EXPECT_EQ(keyboard_char_to_keys(c.c, c.shift), c.keys) << static_cast<unsigned>(c.c);
}

TEST(C64KeyMapping, ModifiersAndFixedKeys) {
    // The first flag adds ctrl and the second commodore. With all three set the press is AltGr
    // text and neither is added; the third flag does not hold back commodore when the first is
    // off.
    EXPECT_EQ(keyboard_add_modifiers({"left_shift", "a"}, true, true, false),
              (C64Keys{"commodore", "ctrl", "left_shift", "a"}));
    EXPECT_EQ(keyboard_add_modifiers({"q"}, true, true, true), (C64Keys{"q"}));  // AltGr text
    EXPECT_EQ(keyboard_add_modifiers({"q"}, false, true, true), (C64Keys{"commodore", "q"}));
    EXPECT_EQ(keyboard_add_modifiers({"q"}, true, false, false), (C64Keys{"ctrl", "q"}));

    struct Case {
        Key key;
        bool shift;
        std::optional<C64Keys> keys;
    };
    // F2 is shifted F1 on a C64, so left_shift is in the list whether or not Shift is held, and
    // never twice.
    const std::vector<Case> cases = {
        {Key::F1, false, C64Keys{"f1"}},
        {Key::F1, true, C64Keys{"left_shift", "f1"}},
        {Key::F2, false, C64Keys{"left_shift", "f1"}},
        {Key::F2, true, C64Keys{"left_shift", "f1"}},
        {Key::F8, false, C64Keys{"left_shift", "f7"}},
        {Key::F9, true, C64Keys{"left_shift", "run_stop"}},
        {Key::Enter, false, C64Keys{"return"}},
        {Key::Delete, false, C64Keys{"inst_del"}},
        {Key::Insert, false, C64Keys{"left_shift", "inst_del"}},
        {Key::Up, false, C64Keys{"left_shift", "cursor_up_down"}},
        {Key::Up, true, C64Keys{"left_shift", "cursor_up_down"}},
        {Key::Right, true, C64Keys{"left_shift", "cursor_left_right"}},
        {Key::F12, false, std::nullopt},
        {Key::Escape, false, std::nullopt},
        {Key::A, false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(keyboard_fixed_key(c.key, c.shift), c.keys) << static_cast<int>(c.key);

    EXPECT_EQ(keyboard_key_char(Key::Q), U'Q');
    EXPECT_EQ(keyboard_key_char(Key::Num0), U'0');
    EXPECT_EQ(keyboard_key_char(Key::Quote), U'\'');
    EXPECT_EQ(keyboard_key_char(Key::Tab), std::nullopt);
    EXPECT_EQ(keyboard_key_char(Key::F10), std::nullopt);
    EXPECT_EQ(text_single_char("\u00E9"), U'\u00E9');
    EXPECT_EQ(text_single_char("ab"), std::nullopt);
    EXPECT_EQ(text_single_char(""), std::nullopt);
    // The byte 0xFF cannot occur in UTF-8, so there is no character to return.
    EXPECT_EQ(text_single_char("\xff"), std::nullopt);
}

TEST(C64KeyMapping, KeyCapGlyphFollowsTheLatches) {
    // The lock counts as Shift here. Commodore together with Ctrl or Shift gives no glyph.
    EXPECT_EQ(keyboard_key_cap_glyph({"shift_lock"}, "a"), U'\u2660');
    EXPECT_EQ(keyboard_key_cap_glyph({"commodore"}, "a"), U'\u250C');
    EXPECT_EQ(keyboard_key_cap_glyph({"commodore", "ctrl"}, "a"), std::nullopt);
    EXPECT_EQ(keyboard_key_cap_glyph({"left_shift", "commodore"}, "a"), std::nullopt);
    EXPECT_EQ(keyboard_key_cap_glyph({}, "a"), std::nullopt);
}
