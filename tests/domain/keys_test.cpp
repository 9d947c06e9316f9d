/*
 * Checks the conversions between keys, their codes, their names and the text of key chords. A key
 * has a stored name and a display name, and parsing must accept both, so the first test sends each
 * key with each set of modifiers through text and back. The others pin exact codes and spellings
 * and the limits of what parse_chord accepts.
 */
#include <gtest/gtest.h>

#include "domain/keys.hpp"

using namespace varnwick;

TEST(Keys, EveryKeyNameReadsBackAsItsKey) {
    for (int code = 0; code < key_count; ++code) {
        const Key k = *key_from_code(code);
        EXPECT_EQ(key_from_name(key_stored_name(k)), k) << code;
        EXPECT_EQ(key_from_name(key_display_name(k)), k) << code;
        // The three low bits stand for Ctrl, Alt and Shift, in the order of KeyChord's fields; 5
        // gives Ctrl+Shift.
        for (int mods = 0; mods < 8; ++mods) {
            const KeyChord c{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, k};
            EXPECT_EQ(parse_chord(chord_storage_text(c)), c) << chord_storage_text(c);
            EXPECT_EQ(parse_chord(chord_text(c)), c) << chord_text(c);
        }
    }
    // key_count is one past the last code, so it must give no key.
    EXPECT_FALSE(key_from_code(key_count));
}

// Codes are pinned at the edges of runs: Num0 at 36 and A at 46 leave room for ten digits, F1 at
// 72 and F35 at 106 for 35 function keys. Inserting or moving a key shifts the codes after it and
// fails here.
TEST(Keys, NamesKeepTheirFixedCodes) {
    EXPECT_EQ(key_code(Key::Down), 0);
    EXPECT_EQ(key_code(Key::Quote), 35);
    EXPECT_EQ(key_code(Key::Num0), 36);
    EXPECT_EQ(key_code(Key::A), 46);
    EXPECT_EQ(key_code(Key::F1), 72);
    EXPECT_EQ(key_code(Key::F35), 106);
    EXPECT_EQ(key_code(Key::BrowserBack), 107);
    EXPECT_EQ(key_code(Key::Clear), 144);
    EXPECT_EQ(key_code(Key::None), 145);
    EXPECT_EQ(key_stored_name(Key::Num7), "7");
    EXPECT_EQ(key_stored_name(Key::F24), "F24");
}

TEST(Keys, ChordTextsInBothForms) {
    struct Case {
        KeyChord chord;
        const char* shown;
        const char* stored;
    };
    // Modifiers are written in the order Ctrl, Alt, Shift in both forms; only the key's name may
    // differ between them.
    const Case cases[] = {
        {ctrl_shift(Key::E), "Ctrl+Shift+E", "Ctrl+Shift+E"},
        {alt(Key::Up), "Alt+↑", "Alt+Up"},
        {shift(Key::Delete), "Shift+Del", "Shift+Delete"},
        {ctrl_alt(Key::Enter), "Ctrl+Alt+Enter", "Ctrl+Alt+Enter"},
        {KeyChord{true, true, true, Key::PageDown}, "Ctrl+Alt+Shift+PgDn", "Ctrl+Alt+Shift+PageDown"},
        {chord(Key::Escape), "Esc", "Escape"},
        {chord(Key::Insert), "Ins", "Insert"},
        {chord(Key::Backspace), "Backspace", "Backspace"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chord_text(c.chord), c.shown);
        EXPECT_EQ(chord_storage_text(c.chord), c.stored);
    }
}

TEST(Keys, ParseChordAcceptsAndRefuses) {
    struct Case {
        const char* text;
        std::optional<KeyChord> want;
    };
    // Parts are split at plus signs and trimmed. Modifiers and single letters match in either
    // case, but longer key names do not: "ctrl+f5" and "del" are refused. An empty part, as in
    // "+A" or "Ctrl++", or a chord without a key gives nothing.
    const Case cases[] = {
        {" ctrl + shift + e ", ctrl_shift(Key::E)},
        {"CTRL+k", ctrl(Key::K)},
        {"Ctrl+PgDn", ctrl(Key::PageDown)},
        {"Ctrl+PageDown", ctrl(Key::PageDown)},
        {"Ctrl+ArrowDown", ctrl(Key::Down)},
        {"cmd+A", ctrl(Key::A)},
        {"Alt+Shift+F7", KeyChord{false, true, true, Key::F7}},
        {"Return", chord(Key::Enter)},
        {"Esc", chord(Key::Escape)},
        {"Shift+Del", shift(Key::Delete)},
        {"Alt+←", alt(Key::Left)},
        {"Ctrl+?", ctrl(Key::Questionmark)},
        {"Ctrl+[", ctrl(Key::OpenBracket)},
        {"Ctrl+7", ctrl(Key::Num7)},
        {"F24", chord(Key::F24)},
        {"A+B", chord(Key::B)},  // the last key part counts
        {"Help", chord(Key::Help)},
        {"Ctrl+Foo", std::nullopt},
        {"ctrl+f5", std::nullopt},
        {"del", std::nullopt},
        {"Ctrl++", std::nullopt},
        {"", std::nullopt},
        {"Ctrl+Shift", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"+A", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_chord(c.text), c.want) << c.text;
    }
}
