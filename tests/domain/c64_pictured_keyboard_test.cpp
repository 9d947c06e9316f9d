/*
 * Checks the on-screen C64 keyboard from its picture to the keys it sends. The first tests cover
 * the key rectangles, legends and colours, and the next one plays clicks through
 * pictured_keyboard_press, which keeps modifiers latched between clicks. The rest follow the
 * PETSCII glyphs both ways, from key and layer to glyph and from glyph back to keys, and end with
 * the palette that lists them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "domain/c64_keyboard_layout.hpp"
#include "domain/petscii_key_glyphs.hpp"

using namespace varnwick;

namespace {

// Searches the table from the start and returns null for an unknown name. The pointer leads into
// the table behind c64_keyboard_layout, so that table must outlive the call.
const C64KeyPlace* pictured_key_place(std::string_view key) {
    for (const C64KeyPlace& place : c64_keyboard_layout()) {
        if (place.key == key) return &place;
    }
    return nullptr;
}

}  // namespace

TEST(C64PicturedKeyboard, KeysSitWhereTheLayoutPutsThemWithoutOverlap) {
    const auto layout = c64_keyboard_layout();
    std::set<std::string_view> names;
    for (const C64KeyPlace& place : layout) {
        // The second member of insert's result is false when the name was already in the set.
        EXPECT_TRUE(names.insert(place.key).second) << "twice: " << place.key;
        EXPECT_LT(place.left, place.right) << place.key;
        EXPECT_LT(place.top, place.bottom) << place.key;
        EXPECT_LE(place.right, kC64KeyboardLayoutWidth) << place.key;
        for (const C64KeyPlace& other : layout) {
            // Both loops walk the same table, so the address is enough to tell a key from itself.
            if (&other == &place) continue;
            // Two rectangles are apart when one ends at or before the start of the other on either
            // axis, so touching edges are allowed. For example, arrow_left and ctrl share a
            // stretch from left to right, but 74 <= 75 puts one above the other.
            const bool apart = place.right <= other.left || other.right <= place.left ||
                               place.bottom <= other.top || other.bottom <= place.top;
            EXPECT_TRUE(apart) << place.key << " overlaps " << other.key;
        }
    }
    // The C64's 66 keys with F2, F4, F6 and F8 as keys of their own, and MENU.
    EXPECT_EQ(names.size(), 71u);

    struct Spot {
        std::string_view key;
        float left, top, right, bottom;
    };
    for (const Spot& spot : std::vector<Spot>{{"arrow_left", 53, 21, 105, 74},
                                              {"inst_del", 829, 21, 880, 74},
                                              {"ctrl", 49, 75, 133, 126},
                                              {"return", 764, 127, 873, 180},
                                              {"cursor_left_right", 818, 181, 871, 233},
                                              {"space", 174, 235, 651, 289},
                                              {"menu", 665, 235, 785, 289},
                                              {"f8", 976, 185, 1038, 237}}) {
        const C64KeyPlace* place = pictured_key_place(spot.key);
        // Stops the test for a missing key before the null pointer is read.
        ASSERT_NE(place, nullptr) << spot.key;
        // Exact comparison works for these floats because the edges are whole numbers, which a
        // float of this size holds without rounding.
        EXPECT_EQ(place->left, spot.left) << spot.key;
        EXPECT_EQ(place->top, spot.top) << spot.key;
        EXPECT_EQ(place->right, spot.right) << spot.key;
        EXPECT_EQ(place->bottom, spot.bottom) << spot.key;
    }
}

TEST(C64PicturedKeyboard, LegendsAndFaces) {
    // The second legend is empty for a key that shows only one, and the space bar has neither.
    struct Case {
        std::string_view key, main, second;
    };
    for (const Case& c : std::vector<Case>{{"a", "A", ""},
                                           {"f1", "F1", ""},
                                           {"restore", "RESTORE", ""},
                                           {"0", "0", ""},
                                           {"2", "2", "\""},
                                           {"minus", "\u2212", ""},
                                           {"pound", "\u00A3", ""},
                                           {"shift_lock", "SHIFT", "LOCK"},
                                           {"clr_home", "HOME", "CLR"},
                                           {"cursor_up_down", "\u2193", "\u2191"},
                                           {"space", "", ""}}) {
        const C64KeyLegend legend = c64_key_legend(c.key);
        EXPECT_EQ(legend.main, c.main) << c.key;
        EXPECT_EQ(legend.second, c.second) << c.key;
    }
    EXPECT_EQ(c64_key_face_colour("f7"), C64KeyboardColours::function_face);
    EXPECT_EQ(c64_key_face_colour("menu"), C64KeyboardColours::menu_face);
    // The letter f must keep the plain face, so a colour rule that looked only at the first letter
    // of the name would fail here.
    EXPECT_EQ(c64_key_face_colour("f"), C64KeyboardColours::face);
}

TEST(C64PicturedKeyboard, ClicksLatchModifiersAndSendCombinations) {
    using Keys = std::vector<std::string>;
    struct Case {
        const char* what;
        // Each click either changes a latch or sends a combination, so sent can be shorter than
        // clicks, or empty.
        std::vector<std::string_view> clicks;
        std::vector<Keys> sent;
        Keys latched_after;
    };
    // A latched shift, ctrl or commodore lasts for one sent key, while shift_lock stays until it
    // is clicked again. Lock and shift together still send a single shift. An even function key
    // becomes the odd one below it with a shift, and uses right_shift if that is latched: f2 then
    // gives right_shift and f1. Restore goes out alone, yet clears the latch.
    const std::vector<Case> cases = {
        {"shift then a", {"left_shift", "a"}, {{"left_shift", "a"}}, {}},
        {"shift lock stays", {"shift_lock", "a", "b"}, {{"left_shift", "a"}, {"left_shift", "b"}}, {"shift_lock"}},
        {"shift twice", {"left_shift", "left_shift"}, {}, {}},
        {"ctrl c= f4", {"ctrl", "commodore", "f4"}, {{"ctrl", "commodore", "left_shift", "f3"}}, {}},
        {"right shift f2", {"right_shift", "f2"}, {{"right_shift", "f1"}}, {}},
        {"f8 alone", {"f8"}, {{"left_shift", "f7"}}, {}},
        {"f1 stays", {"f1"}, {{"f1"}}, {}},
        {"restore alone", {"left_shift", "restore"}, {{"restore"}}, {}},
        {"lock and shift once", {"shift_lock", "left_shift", "z"}, {{"left_shift", "z"}}, {"shift_lock"}},
        {"lock released", {"shift_lock", "shift_lock", "z"}, {{"z"}}, {}},
    };
    for (const Case& c : cases) {
        // The press function reads and changes this list, so it has to live across the clicks of
        // one row and start empty for the next.
        std::vector<std::string> latched;
        std::vector<Keys> sent;
        for (const std::string_view click : c.clicks) {
            // For ctrl, commodore, f4 the first two clicks return nothing; the third returns all
            // four keys and empties the list.
            if (auto keys = pictured_keyboard_press(latched, click)) sent.push_back(*keys);
        }
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_EQ(latched, c.latched_after) << c.what;
    }
}

TEST(C64PicturedKeyboard, KeyGlyphsFollowTheLatchedLayer) {
    struct Case {
        std::string_view key;
        // Exactly one of the two must be set for a glyph: with both or neither, the key a has
        // none.
        bool shift, commodore;
        std::optional<char32_t> glyph;
    };
    for (const Case& c : std::vector<Case>{{"a", true, false, U'\u2660'},
                                           {"a", false, true, U'\u250C'},
                                           {"a", true, true, std::nullopt},
                                           {"a", false, false, std::nullopt},
                                           {"arrow_up", false, true, U'\u03C0'},
                                           {"arrow_up", true, false, U'\u03C0'},
                                           {"at", true, false, U'\U0001FB7F'},
                                           {"pound", true, false, U'\u25E4'},
                                           {"pound", false, true, U'\U0001FB8F'},
                                           {"minus", false, true, U'\U0001FB8C'},
                                           {"star", false, true, U'\u25E5'},
                                           {"k", false, true, U'\u258C'},
                                           {"return", true, false, std::nullopt},
                                           {"1", false, true, std::nullopt}}) {
        EXPECT_EQ(petscii_key_glyph(c.key, c.shift, c.commodore), c.glyph) << c.key << c.shift << c.commodore;
    }
}

TEST(C64PicturedKeyboard, GlyphsMapBackToTheKeysThatTypeThem) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(keyboard_glyph_to_keys(U'\u2660'), (Keys{"left_shift", "a"}));
    EXPECT_EQ(keyboard_glyph_to_keys(U'\u258C'), (Keys{"commodore", "k"}));
    EXPECT_EQ(keyboard_glyph_to_keys(U'\u03C0'), (Keys{"left_shift", "arrow_up"}));
    // This sign and the left arrow have keys of their own, so they come back without a modifier.
    EXPECT_EQ(keyboard_glyph_to_keys(U'\u00A3'), (Keys{"pound"}));
    EXPECT_EQ(keyboard_glyph_to_keys(U'\u2190'), (Keys{"arrow_left"}));
    // A plain letter is not one of the glyphs, so nothing comes back although the keyboard has an
    // A key.
    EXPECT_EQ(keyboard_glyph_to_keys(U'a'), std::nullopt);
    EXPECT_EQ(keyboard_glyph_to_keys(U'\U0001F600'), std::nullopt);
    // Every glyph of either layer types back as its own row.
    for (const PetsciiPaletteEntry& entry : petscii_palette_entries()) {
        // The check is on the key name, so every arrow_up row is left out and not just the
        // Commodore one.
        if (entry.key == "arrow_up") continue;  // π is on both layers; Shift wins
        EXPECT_EQ(keyboard_glyph_to_keys(entry.glyph), petscii_palette_keys(entry)) << entry.key;
    }
}

TEST(C64PicturedKeyboard, PaletteOrderAndTooltips) {
    const auto palette = petscii_palette_entries();
    // The lines below index up to 65, so a shorter palette has to stop the test here.
    ASSERT_EQ(palette.size(), 66u);
    // The palette opens with the three glyphs that need no modifier: pound, arrow up and arrow
    // left. Shifted pound follows at 3, shifted letters run from a at 6, so c is at 8, and
    // Commodore with star closes the list.
    EXPECT_EQ(palette[0].glyph, U'\u00A3');
    EXPECT_EQ(palette[2].glyph, U'\u2190');
    EXPECT_EQ(palette[3].glyph, U'\u25E4');
    EXPECT_EQ(palette[8].key, "c");
    EXPECT_EQ(palette[65].glyph, U'\u25E5');
    EXPECT_EQ(palette[65].key, "star");
    // A tooltip names the keys to press and then the PETSCII code in hex. Underscores in key names
    // turn into spaces, as in "arrow up".
    EXPECT_EQ(petscii_palette_tooltip(palette[6]), "Shift + a  \u00B7  $C1");
    EXPECT_EQ(petscii_palette_tooltip(palette[1]), "arrow up  \u00B7  $5E");
    EXPECT_EQ(petscii_palette_tooltip(palette[65]), "C= + star  \u00B7  $DF");
    EXPECT_EQ(petscii_palette_keys(palette[1]), (std::vector<std::string>{"arrow_up"}));
}
