#pragma once
// Which PETSCII graphic character a C64 key types together with Shift or the
// Commodore key, for the glyphs on the pictured keyboard, for typing such a
// character from the PC, and for the palette of the Keyboard menu.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnwick {

struct PetsciiKeyGlyph {
    std::uint8_t code;
    std::string_view key;
};

// The character the key shows with exactly one layer asked for; none with
// both or neither, or for a key not in that layer.
std::optional<char32_t> petscii_key_glyph(std::string_view key, bool shift_layer, bool commodore_layer);

// The keys that type the character: £, ← and ↑ alone, else left_shift or
// commodore and the key (the Shift layer is searched first); none when no key
// types it.
std::optional<std::vector<std::string>> keyboard_glyph_to_keys(char32_t glyph);

enum class PetsciiPaletteLayer : std::uint8_t { None, Shift, Commodore };

struct PetsciiPaletteEntry {
    char32_t glyph;
    std::uint8_t code;
    std::string_view key;
    PetsciiPaletteLayer layer;
};

// The palette's 66 buttons in order: £ ↑ ←, the Shift layer, the Commodore layer.
std::span<const PetsciiPaletteEntry> petscii_palette_entries();

// "Shift + a  ·  $C1": the modifier, the key with underscores as spaces, the code.
std::string petscii_palette_tooltip(const PetsciiPaletteEntry& entry);

// The keys a palette button sends.
std::vector<std::string> petscii_palette_keys(const PetsciiPaletteEntry& entry);

}  // namespace varnwick
