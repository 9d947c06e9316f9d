#pragma once
// Light and dark themes, the sixteen colour presets, corner rounding and the
// colour helpers through which every interface colour passes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/settings.hpp"
#include "domain/theme_presets.hpp"

struct ImGuiContext;
typedef unsigned int ImU32;
struct ImVec4;

namespace varnwick {

// 8-bit sRGB with straight 8-bit alpha.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

constexpr Rgba rgb(std::uint32_t hex) {
    return Rgba{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 255};
}
constexpr Rgba with_alpha(Rgba c, std::uint8_t a) { return Rgba{c.r, c.g, c.b, a}; }

// The colour as drawn now: the style's alpha (a fading dialog) applies.
ImU32 to_imu32(Rgba c);
ImVec4 to_vec4(Rgba c);
Rgba from_imu32(ImU32 c);

using ThemePreset = std::uint8_t;
inline constexpr int preset_count = static_cast<int>(theme_preset_count);

// The colours of a preset; its names are in the domain's preset table.
struct PresetInfo {
    Rgba light_accent;
    Rgba dark_accent;
    int red, green, blue;  // tint offsets
    int brightness_light, brightness_dark;
};

// The preset table; index out of range gives the classic row.
const PresetInfo& preset_info(ThemePreset p);
std::string_view preset_display_name(ThemePreset p);

// Process-wide theme values, written only by apply_style.
bool theme_dark();
ThemePreset theme_preset();
float theme_rounding();

// n points times the rounding factor, rounded half away from zero, 0..255.
float radius(float base);
// Rounds and clamps an already scaled radius the same way.
float round_radius(float scaled);

Rgba preset_tint(Rgba c, ThemePreset p, bool dark);
// Tint of the light or dark colour of a pair under the current theme.
Rgba tinted(Rgba light, Rgba dark);
// Picks the light or dark colour of a fixed pair.
Rgba pair(Rgba light, Rgba dark);
Rgba preset_surface_color(Rgba fallback, float light_amount, float dark_amount);
// The same with a light/dark fallback pair.
Rgba surface(Rgba light, Rgba dark, float light_amount, float dark_amount);
Rgba preset_accent(ThemePreset p, bool dark);
// Accent of the current preset and mode.
Rgba accent();
Rgba preset_accent_colour();
// a + (b - a) * t per channel (alpha included), rounded half away from zero.
Rgba mix(Rgba a, Rgba b, float t);

ThemePreset preset_from_name(std::string_view name);  // 16 when unknown

// Colour roles shared by the widgets.
namespace colors {
Rgba primary_text();
Rgba caption_text();
Rgba idle_icon();
Rgba disabled();
Rgba hover_fill();
Rgba outline();
Rgba separator();
Rgba field_fill();
Rgba window_fill();
Rgba panel_fill();
Rgba menu_hover_fill();
Rgba menu_pressed_fill();
Rgba muted_text();  // secondary text of the dialogs
}  // namespace colors

// The drop shadow of the style in force (the toolkit has none of its own).
struct Shadow {
    float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
    Rgba color{0, 0, 0, 0};
};
Shadow window_shadow();

// The appearance values that the style depends on (the settings without
// the font). `rounding` is a percent.
struct ThemeValues {
    bool dark = false;
    ThemePreset preset_light = 0;
    ThemePreset preset_dark = 0;
    std::uint8_t rounding = 100;
};

ThemeValues theme_values(const ThemeSettings& settings);

void apply_style(ImGuiContext* ctx, const ThemeValues& v);
void apply_style(ImGuiContext* ctx, const ThemeSettings& settings);
// Loads the fonts (font key of the settings), then applies the style.
// Must run between frames.
void apply_theme(ImGuiContext* ctx, const ThemeValues& v, std::string_view font);
void apply_theme(ImGuiContext* ctx, const ThemeSettings& settings);

// Double-click interval of the desktop clamped to 0.2..1.5 s; 0.5 s when unknown.
float double_click_seconds(float reported);

// Font table of the interface fonts that can be chosen.
struct FontChoice {
    std::string_view key;
    std::string_view display_name;
    std::string_view regular_file;  // empty for the built-in face
    std::string_view bold_file;
};
const std::array<FontChoice, 9>& font_table();
std::string windows_font_path(std::string_view file_name);
std::string_view font_display_name(std::string_view key);
bool font_available(const FontChoice& row);

}  // namespace varnwick
