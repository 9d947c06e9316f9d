/*
 * Links PETSCII graphic characters to the C64 keys that type them, in both directions. The two
 * layer tables hold only a code and a key name; the displayed character is worked out from the
 * code on each lookup, so the tables can't drift from the shared PETSCII mapping. Lookups by key
 * scan one layer, lookups by character scan the plain keys and then both layers, and the palette
 * flattens the same three tables into one list that is built once and kept.
 */
#include "domain/petscii_key_glyphs.hpp"

#include <array>

#include <fmt/format.h>

#include "domain/petscii.hpp"

namespace varnwick {

namespace {

// The array size is part of the contract: with fewer rows than the declared 32, the rest would be
// zero-filled entries with code 0 and an empty key, and would still reach the palette.
constexpr std::array<PetsciiKeyGlyph, 32> kShiftGlyphs = {{
    {0xA9, "pound"}, {0xBA, "at"}, {0xC0, "star"}, {0xC1, "a"}, {0xC2, "b"}, {0xC3, "c"}, {0xC4, "d"},
    {0xC5, "e"},     {0xC6, "f"},  {0xC7, "g"},    {0xC8, "h"}, {0xC9, "i"}, {0xCA, "j"}, {0xCB, "k"},
    {0xCC, "l"},     {0xCD, "m"},  {0xCE, "n"},    {0xCF, "o"}, {0xD0, "p"}, {0xD1, "q"}, {0xD2, "r"},
    {0xD3, "s"},     {0xD4, "t"},  {0xD5, "u"},    {0xD6, "v"}, {0xD7, "w"}, {0xD8, "x"}, {0xD9, "y"},
    {0xDA, "z"},     {0xDB, "plus"}, {0xDD, "minus"}, {0xDE, "arrow_up"},
}};

constexpr std::array<PetsciiKeyGlyph, 31> kCommodoreGlyphs = {{
    {0xA1, "k"}, {0xA2, "i"}, {0xA3, "t"}, {0xA4, "at"}, {0xA5, "g"}, {0xA6, "plus"}, {0xA7, "m"},
    {0xA8, "pound"}, {0xAA, "n"}, {0xAB, "q"}, {0xAC, "d"}, {0xAD, "z"}, {0xAE, "s"}, {0xAF, "p"},
    {0xB0, "a"}, {0xB1, "e"}, {0xB2, "r"}, {0xB3, "w"}, {0xB4, "h"}, {0xB5, "j"}, {0xB6, "l"},
    {0xB7, "y"}, {0xB8, "u"}, {0xB9, "o"}, {0xBB, "f"}, {0xBC, "c"}, {0xBD, "x"}, {0xBE, "v"},
    {0xBF, "b"}, {0xDC, "minus"}, {0xDF, "star"},
}};

// A key typed without a modifier; its character is stored here directly, not derived from the
// code.
struct PlainGlyph {
    char32_t glyph;
    std::uint8_t code;
    std::string_view key;
};
constexpr std::array<PlainGlyph, 3> kPlainGlyphs = {{
    {U'\u00A3', 0x5C, "pound"},
    {U'\u2191', 0x5E, "arrow_up"},
    {U'\u2190', 0x5F, "arrow_left"},
}};

constexpr char32_t kKeyGlyphPi = U'\u03C0';

char32_t glyph_of_code(std::uint8_t code) {
    return petscii_to_char(PetsciiCharset::UppercaseGraphics, code).value_or(U' ');
}

std::optional<char32_t> glyph_in(std::span<const PetsciiKeyGlyph> layer, std::string_view key) {
    for (const PetsciiKeyGlyph& row : layer) {
        if (row.key == key) return glyph_of_code(row.code);
    }
    return std::nullopt;
}

// The append order is the button order of the palette, and 3 + 32 + 31 rows give its 66 entries.
std::vector<PetsciiPaletteEntry> build_palette() {
    std::vector<PetsciiPaletteEntry> entries;
    for (const PlainGlyph& plain : kPlainGlyphs) {
        entries.push_back({plain.glyph, plain.code, plain.key, PetsciiPaletteLayer::None});
    }
    for (const PetsciiKeyGlyph& row : kShiftGlyphs) {
        entries.push_back({glyph_of_code(row.code), row.code, row.key, PetsciiPaletteLayer::Shift});
    }
    for (const PetsciiKeyGlyph& row : kCommodoreGlyphs) {
        entries.push_back({glyph_of_code(row.code), row.code, row.key, PetsciiPaletteLayer::Commodore});
    }
    return entries;
}

}  // namespace

std::optional<char32_t> petscii_key_glyph(std::string_view key, bool shift_layer, bool commodore_layer) {
    // Equal flags mean both layers or neither; past this line exactly one is set, so not Commodore
    // means Shift.
    if (shift_layer == commodore_layer) return std::nullopt;
    if (commodore_layer) {
        // This key has no row in the Commodore table, so without this case the lookup would find
        // nothing.
        if (key == "arrow_up") return kKeyGlyphPi;
        return glyph_in(kCommodoreGlyphs, key);
    }
    return glyph_in(kShiftGlyphs, key);
}

// Scans in a fixed order, so a character found in several tables gets the earliest match; the
// modifier comes before the key in the result.
std::optional<std::vector<std::string>> keyboard_glyph_to_keys(char32_t glyph) {
    for (const PlainGlyph& plain : kPlainGlyphs) {
        if (plain.glyph == glyph) return std::vector<std::string>{std::string(plain.key)};
    }
    for (const PetsciiKeyGlyph& row : kShiftGlyphs) {
        if (glyph_of_code(row.code) == glyph) return std::vector<std::string>{"left_shift", std::string(row.key)};
    }
    for (const PetsciiKeyGlyph& row : kCommodoreGlyphs) {
        if (glyph_of_code(row.code) == glyph) return std::vector<std::string>{"commodore", std::string(row.key)};
    }
    return std::nullopt;
}

std::span<const PetsciiPaletteEntry> petscii_palette_entries() {
    // Built on the first call and kept until the program ends, so the returned span stays valid
    // for callers.
    static const std::vector<PetsciiPaletteEntry> entries = build_palette();
    return entries;
}

std::string petscii_palette_tooltip(const PetsciiPaletteEntry& entry) {
    std::string key(entry.key);
    for (char& c : key) {
        if (c == '_') c = ' ';
    }
    const std::string_view modifier = entry.layer == PetsciiPaletteLayer::Shift       ? "Shift + "
                                      : entry.layer == PetsciiPaletteLayer::Commodore ? "C= + "
                                                                                      : "";
    // Code 0xDE with key "arrow_up" in the Shift layer gives "Shift + arrow up  ·  $DE".
    return fmt::format("{}{}  \u00B7  ${:02X}", modifier, key, entry.code);
}

std::vector<std::string> petscii_palette_keys(const PetsciiPaletteEntry& entry) {
    switch (entry.layer) {
        case PetsciiPaletteLayer::Shift:
            return {"left_shift", std::string(entry.key)};
        case PetsciiPaletteLayer::Commodore:
            return {"commodore", std::string(entry.key)};
        // Leaves the switch for the return below, which sends the key with no modifier.
        case PetsciiPaletteLayer::None:
            break;
    }
    return {std::string(entry.key)};
}

}  // namespace varnwick
