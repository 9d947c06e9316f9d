#pragma once
// The pictured C64 keyboard under the live picture: where each key sits, what
// its cap says and what a click on it sends. Positions are in layout units,
// 1/1105 of the width the live screen gives the keyboard, the same unit
// downwards, from the keyboard rectangle's top-left corner.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnwick {

struct C64KeyPlace {
    std::string_view key;  // the device's key name, or "shift_lock" / "menu"
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// Every key of the pictured keyboard, row by row, left to right.
std::span<const C64KeyPlace> c64_keyboard_layout();

inline constexpr float kC64KeyboardLayoutWidth = 1105;

struct C64KeyLegend {
    std::string main;    // UTF-8; empty for the space bar
    std::string second;  // the smaller legend below, often empty
};

C64KeyLegend c64_key_legend(std::string_view key);

// Colours as 0xRRGGBBAA (opaque unless said otherwise; the overlays are
// premultiplied).
struct C64KeyboardColours {
    static constexpr std::uint32_t shadow = 0x070D13FF;
    static constexpr std::uint32_t body = 0x0D343CFF;
    static constexpr std::uint32_t face = 0x253942FF;
    static constexpr std::uint32_t function_face = 0x3B2B3EFF;
    static constexpr std::uint32_t menu_face = 0x6D32A9FF;
    static constexpr std::uint32_t highlight = 0x6E8C91FF;
    static constexpr std::uint32_t main_legend = 0xE2F4F3FF;
    static constexpr std::uint32_t second_legend = 0x5DDEE4FF;
    static constexpr std::uint32_t glyph_box = 0x192C50FF;
    static constexpr std::uint32_t glyph = 0xFFFFFFFF;
    static constexpr std::uint32_t latched_overlay = 0x2B526E6E;
    static constexpr std::uint32_t hover_overlay = 0x30303030;
};

std::uint32_t c64_key_face_colour(std::string_view key);

// A key whose click latches (modifiers and Shift Lock) instead of sending.
bool c64_key_is_latch(std::string_view key);

// A click on a key other than MENU. Latches toggle in `latched` and send
// nothing; any other key returns the keys to press together: the latched
// modifiers in their order without repeats (Shift Lock as left_shift), then
// the key, with F2/F4/F6/F8 as shifted F1/F3/F5/F7 and RESTORE always alone.
// Only Shift Lock stays latched after a key is sent.
std::optional<std::vector<std::string>> pictured_keyboard_press(std::vector<std::string>& latched,
                                                                std::string_view key);

}  // namespace varnwick
