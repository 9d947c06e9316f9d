#include <gtest/gtest.h>

#include "domain/c64_keyboard_layout.hpp"
#include "domain/petscii_key_glyphs.hpp"
#include "infra/ultimate/keyboard_input.hpp"

using namespace varnwick;

// A key name the device does not know would make the whole request fail, so
// every key the picture, the palette or a click can send must be one of its.
TEST(PicturedKeyboardKeys, EverythingSentIsADeviceKey) {
    for (const C64KeyPlace& place : c64_keyboard_layout()) {
        if (place.key == "menu") continue;  // the Ultimate's own button, not a C64 key
        std::vector<std::string> latched;
        if (place.key == "shift_lock") latched.emplace_back("shift_lock");
        const auto keys = pictured_keyboard_press(latched, place.key == "shift_lock" ? "a" : place.key);
        if (!keys) continue;  // a latch
        const KeyTransition transition = place.key == "restore" ? KeyTransition::Tap : KeyTransition::Press;
        EXPECT_TRUE(c64_key_event_valid({transition, *keys})) << place.key;
    }
    for (const PetsciiPaletteEntry& entry : petscii_palette_entries()) {
        EXPECT_TRUE(c64_key_event_valid({KeyTransition::Press, petscii_palette_keys(entry)})) << entry.key;
    }
}
