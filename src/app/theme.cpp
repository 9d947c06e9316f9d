/*
 * Holds the active theme and derives the interface's colours, radii and fonts from it. apply_style
 * stores the dark flag, preset and rounding in three globals, then builds a complete toolkit style
 * out of the same colour functions that drawing code calls later. Colours come in two sorts: plain
 * light and dark pairs, and fills that also follow the preset. apply_theme loads the fonts first
 * and then does the same. Until one of them has run, the light theme with the first preset and
 * full rounding applies.
 */
#include "app/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/fonts.hpp"
#include "app/language.hpp"

namespace varnwick {
namespace {

// Rows in the order of the domain's preset table.
constexpr std::array<PresetInfo, preset_count> presets{{
    {rgb(0x1677FF), rgb(0x1677FF), 0, 0, 0, 0, 0},      // classic
    {rgb(0x475569), rgb(0x94A3B8), 0, 0, 0, 0, 0},      // graphite
    {rgb(0x0891B2), rgb(0x22B8CF), -6, 3, 6, 0, 0},     // ocean
    {rgb(0x168C50), rgb(0x3CBE78), -4, 5, -2, 0, 0},    // forest
    {rgb(0xE86A1A), rgb(0xFF8C42), 6, 1, -6, 0, 0},     // sunset
    {rgb(0x7C52E6), rgb(0xA082FA), 3, -3, 7, 0, 0},     // lavender
    {rgb(0xDB2777), rgb(0xF468A0), 7, -3, 1, 0, 0},     // rose
    {rgb(0x3574F0), rgb(0x548AF7), -1, 0, 2, 1, 2},     // studio
    {rgb(0x2864B4), rgb(0x5896D6), 0, 0, 1, -2, 16},    // charcoal
    {rgb(0x0969DA), rgb(0x388BFD), -3, 0, 5, 2, -11},   // midnight
    {rgb(0x0969DA), rgb(0x539BF5), -3, 0, 5, 0, 9},     // dusk
    {rgb(0x0B57D0), rgb(0x8AB4F8), -3, 0, 4, 1, -10},   // glow
    {rgb(0x4C6EA0), rgb(0x88C0D0), -4, 0, 6, -1, 20},   // nordic
    {rgb(0x268BD2), rgb(0x2AA198), 8, 4, -10, -3, -6},  // solar
    {rgb(0x608C14), rgb(0xA6E22E), 4, 2, -4, -1, 14},   // ember
    {rgb(0x0052CC), rgb(0x4DA3FF), 0, 0, 0, 8, -22},    // contrast
}};

// The first row has no file names, and font_available accepts it before a path is built. The size
// 9 is also part of font_table's return type, so a new row changes both.
constexpr std::array<FontChoice, 9> fonts{{
    {"montserrat", "Montserrat", "", ""},
    {"segoe", "Segoe UI", "segoeui.ttf", "seguisb.ttf"},
    {"arial", "Arial", "arial.ttf", "arialbd.ttf"},
    {"calibri", "Calibri", "calibri.ttf", "calibrib.ttf"},
    {"verdana", "Verdana", "verdana.ttf", "verdanab.ttf"},
    {"tahoma", "Tahoma", "tahoma.ttf", "tahomabd.ttf"},
    {"trebuchet", "Trebuchet MS", "trebuc.ttf", "trebucbd.ttf"},
    {"georgia", "Georgia", "georgia.ttf", "georgiab.ttf"},
    {"candara", "Candara", "candara.ttf", "candarab.ttf"},
}};

// Written by apply_style alone and read by nearly every colour function below, so a colour is
// current only until the next change of theme.
bool g_dark = false;
ThemePreset g_preset = 0;
float g_rounding = 1.0f;

// The clamp has to come before the cast: converting a float outside 0 to 255 to a byte is
// undefined, and tinting can leave that range.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

// For colours drawn straight into a draw list, which the style's Alpha would not reach otherwise:
// opaque 255 at Alpha 0.5 gives 127.5, rounded to 128. Without a current context there is no style
// to ask, and the colour's own alpha stands.
ImU32 to_imu32(Rgba c) {
    float a = static_cast<float>(c.a);
    if (ImGui::GetCurrentContext() != nullptr) a *= ImGui::GetStyle().Alpha;
    return IM_COL32(c.r, c.g, c.b, static_cast<int>(a + 0.5f));
}
// Leaves the style's Alpha out, because the toolkit multiplies it in itself when a widget uses a
// style colour.
ImVec4 to_vec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }
// The casts cut off the higher channels, and the shifts follow the channel order the toolkit was
// built with. It does not undo to_imu32 while the style's Alpha is below 1.
Rgba from_imu32(ImU32 c) {
    return Rgba{static_cast<std::uint8_t>(c >> IM_COL32_R_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_G_SHIFT),
                static_cast<std::uint8_t>(c >> IM_COL32_B_SHIFT), static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT)};
}

// A number past the table falls back to the first preset, so the value preset_from_name gives for
// an unknown name is harmless here.
const PresetInfo& preset_info(ThemePreset p) { return presets[p < preset_count ? p : 0]; }

std::string_view preset_display_name(ThemePreset p) {
    return tr(theme_preset_names(p).name);
}

bool theme_dark() { return g_dark; }
ThemePreset theme_preset() { return g_preset; }
float theme_rounding() { return g_rounding; }

// For a radius that already has the theme's rounding in it; radius() applies the factor first, so
// passing its result on does not scale twice.
float round_radius(float scaled) { return std::clamp(std::round(scaled), 0.0f, 255.0f); }
float radius(float base) { return round_radius(base * g_rounding); }

// Keeps only the brightness of `c` and takes the hue from the preset's offsets. With the second
// preset, whose offsets are all 0, the light fill 0xEAEEF4 weighs in at 237.5 and becomes the grey
// 237, 237, 237. The first preset and unknown ones return the colour unchanged but opaque.
Rgba preset_tint(Rgba c, ThemePreset p, bool dark) {
    if (p == 0 || p >= preset_count) return with_alpha(c, 255);
    const PresetInfo& info = presets[p];
    float y = 0.114f * static_cast<float>(c.b) + (0.299f * static_cast<float>(c.r) + 0.587f * static_cast<float>(c.g));
    y += static_cast<float>(dark ? info.brightness_dark : info.brightness_light);
    // Offsets count 1.6 times in the dark theme: an offset of 5 on a brightness of 100 gives 108
    // there and 105 in the light one.
    const float k = dark ? 1.6f : 1.0f;
    return Rgba{channel(y + k * static_cast<float>(info.red)), channel(y + k * static_cast<float>(info.green)),
                channel(y + k * static_cast<float>(info.blue)), 255};
}

// For fills that follow the preset; pair() below picks by light or dark only, which is why texts
// keep their colour under every preset.
Rgba tinted(Rgba light, Rgba dark) { return preset_tint(g_dark ? dark : light, g_preset, g_dark); }
Rgba pair(Rgba light, Rgba dark) { return g_dark ? dark : light; }

// Blends alpha along with the colour. At `t` 0 the result is `a`, at 1 it is `b`; outside that
// range channel() stops the values at 0 and 255.
Rgba mix(Rgba a, Rgba b, float t) {
    auto m = [t](std::uint8_t x, std::uint8_t y) {
        return channel(static_cast<float>(x) + (static_cast<float>(y) - static_cast<float>(x)) * t);
    };
    return Rgba{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// `fallback` counts only for the first preset or an unknown one. The others ignore it and blend
// the tinted window colour towards the accent: a channel of 255 with an accent of 55 and an amount
// of 0.09 gives 237.
Rgba preset_surface_color(Rgba fallback, float light_amount, float dark_amount) {
    if (g_preset == 0 || g_preset >= preset_count) return with_alpha(fallback, 255);
    const Rgba base = preset_tint(g_dark ? rgb(0x22252B) : rgb(0xFFFFFF), g_preset, g_dark);
    return with_alpha(mix(base, preset_accent(g_preset, g_dark), g_dark ? dark_amount : light_amount), 255);
}

Rgba surface(Rgba light, Rgba dark, float light_amount, float dark_amount) {
    return preset_surface_color(g_dark ? dark : light, light_amount, dark_amount);
}

Rgba preset_accent(ThemePreset p, bool dark) {
    const PresetInfo& info = preset_info(p);
    return with_alpha(dark ? info.dark_accent : info.light_accent, 255);
}
Rgba accent() { return preset_accent(g_preset, g_dark); }
Rgba preset_accent_colour() { return accent(); }

// An unknown name gives preset_count, one past the last preset, which callers can test for.
ThemePreset preset_from_name(std::string_view name) { return theme_preset_from_name(name).value_or(preset_count); }

namespace colors {
Rgba primary_text() { return pair(rgb(0x212737), rgb(0xE2E6EE)); }
Rgba caption_text() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba idle_icon() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba disabled() { return pair(rgb(0xC8CDD6), rgb(0x565C68)); }
Rgba hover_fill() { return tinted(rgb(0xEAEEF4), rgb(0x32363F)); }
Rgba outline() { return tinted(rgb(0xC9CDD6), rgb(0x444A56)); }
Rgba separator() { return tinted(rgb(0xE8ECF3), rgb(0x343841)); }
Rgba field_fill() { return tinted(rgb(0xF5F7FB), rgb(0x1C1E24)); }
Rgba window_fill() { return tinted(rgb(0xFFFFFF), rgb(0x22252B)); }
Rgba panel_fill() { return tinted(rgb(0xF4F7FB), rgb(0x181A1F)); }
Rgba menu_hover_fill() { return surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f); }
Rgba menu_pressed_fill() { return surface(rgb(0xDAE8FF), rgb(0x28426E), 0.16f, 0.36f); }
Rgba muted_text() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
}  // namespace colors

Shadow window_shadow() { return Shadow{0, 10, 30, 0, Rgba{0, 0, 0, static_cast<std::uint8_t>(g_dark ? 90 : 28)}}; }

// Written as a negated comparison so that NaN takes the default along with zero and negative
// values. Other values are held to the range: 0.1 becomes 0.2 and 3 becomes 1.5.
float double_click_seconds(float reported) {
    if (!(reported > 0.0f)) return 0.5f;
    return std::clamp(reported, 0.2f, 1.5f);
}

void apply_style(ImGuiContext* ctx, const ThemeValues& v) {
    // The globals come first because the colours and radii below are worked out from them. With a
    // null context they are still set, so the colour functions follow the theme even where there
    // is no style to fill.
    g_dark = v.dark;
    g_preset = v.dark ? v.preset_dark : v.preset_light;
    // The setting is a percentage: 50 gives 0.5, and anything above 100 counts as 100.
    g_rounding = static_cast<float>(std::min<int>(v.rounding, 100)) / 100.0f;
    if (ctx == nullptr) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx);

    // Starting from the defaults makes a repeated call give the same result, instead of building
    // on the style of the previous theme.
    ImGuiStyle style;  // the toolkit's defaults
    if (g_dark) {
        ImGui::StyleColorsDark(&style);
    } else {
        ImGui::StyleColorsLight(&style);
    }
    auto set = [&style](ImGuiCol idx, Rgba c) { style.Colors[idx] = to_vec4(c); };
    const Rgba a = accent();
    const Rgba text = colors::primary_text();
    const Rgba idle = tinted(rgb(0xF1F4F9), rgb(0x2E323A));
    const Rgba hovered = surface(rgb(0xE5ECF7), rgb(0x383E4A), 0.08f, 0.14f);
    const Rgba pressed = surface(rgb(0xD6E4FA), rgb(0x284474), 0.17f, 0.36f);
    const Rgba selection = surface(rgb(0xC6DEFF), rgb(0x284E88), 0.26f, 0.42f);

    set(ImGuiCol_Text, text);
    set(ImGuiCol_TextDisabled, colors::caption_text());
    set(ImGuiCol_WindowBg, colors::window_fill());
    set(ImGuiCol_ChildBg, Rgba{0, 0, 0, 0});
    set(ImGuiCol_PopupBg, colors::window_fill());
    set(ImGuiCol_MenuBarBg, colors::panel_fill());
    set(ImGuiCol_Border, colors::separator());
    set(ImGuiCol_BorderShadow, Rgba{0, 0, 0, 0});
    set(ImGuiCol_FrameBg, colors::field_fill());
    set(ImGuiCol_FrameBgHovered, hovered);
    set(ImGuiCol_FrameBgActive, pressed);
    set(ImGuiCol_ScrollbarBg, colors::field_fill());
    set(ImGuiCol_TableRowBgAlt, tinted(rgb(0xF6F8FC), rgb(0x2C3038)));
    set(ImGuiCol_Button, idle);
    set(ImGuiCol_ButtonHovered, hovered);
    set(ImGuiCol_ButtonActive, pressed);
    set(ImGuiCol_Header, g_dark ? hovered : idle);
    set(ImGuiCol_HeaderHovered, hovered);
    set(ImGuiCol_HeaderActive, pressed);
    set(ImGuiCol_CheckMark, a);
    set(ImGuiCol_SliderGrab, a);
    set(ImGuiCol_SliderGrabActive, a);
    set(ImGuiCol_Separator, colors::separator());
    set(ImGuiCol_TextSelectedBg, selection);
    set(ImGuiCol_NavHighlight, a);
    set(ImGuiCol_DragDropTarget, a);
    set(ImGuiCol_PlotHistogram, a);
    set(ImGuiCol_Tab, idle);
    set(ImGuiCol_TabHovered, hovered);
    set(ImGuiCol_TabActive, pressed);

    // Lines drawn as shapes rather than read from the atlas's baked lines:
    // their edges then read the atlas's one solid texel, so the renderer may
    // read texels nearest instead of interpolated (app/draw_batches.hpp).
    style.AntiAliasedLinesUseTex = false;
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    // Radii go through the theme's factor: 16 becomes 8 at half rounding and 0 at none.
    style.WindowRounding = radius(16);
    style.ChildRounding = radius(8);
    style.PopupRounding = radius(14);
    style.FrameRounding = radius(8);
    style.GrabRounding = radius(8);
    style.TabRounding = radius(8);
    style.ScrollbarRounding = radius(8);
    style.ItemSpacing = ImVec2(8, 6);
    // Buttons are padded 16 across; the toolkit has no minimum widget height,
    // so the 28 of the interactive widgets comes from 14-point text plus 7.
    style.FramePadding = ImVec2(16, 7);
    style.WindowPadding = ImVec2(8, 8);

    // Replaces the whole style, so values set on this context elsewhere are lost with each change
    // of theme.
    ctx->Style = style;

    // GetIO answers for the current context, so this has to stay before the switch back.
    ImGuiIO& io = ImGui::GetIO();
    // Only ever raises the threshold; a larger one already set is kept. The sidebar's rows tell a
    // click from a drag by it.
    io.MouseDragThreshold = std::max(io.MouseDragThreshold, 10.0f);
    io.MouseDoubleClickTime = double_click_seconds(0.5f);
    ImGui::SetCurrentContext(previous);
}

// The font is not among these values, which is why apply_theme takes it separately.
ThemeValues theme_values(const ThemeSettings& s) {
    return ThemeValues{s.dark, s.preset_light, s.preset_dark, s.rounding};
}

void apply_style(ImGuiContext* ctx, const ThemeSettings& settings) { apply_style(ctx, theme_values(settings)); }
void apply_theme(ImGuiContext* ctx, const ThemeSettings& settings) {
    apply_theme(ctx, theme_values(settings), settings.font);
}

// The context is made current just to reach its font atlas and is then switched back; apply_style
// does its own switch. A null context skips the fonts but still updates the theme's state.
void apply_theme(ImGuiContext* ctx, const ThemeValues& v, std::string_view font) {
    if (ctx != nullptr) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        ImGui::SetCurrentContext(ctx);
        load_fonts(ImGui::GetIO().Fonts, font);
        ImGui::SetCurrentContext(previous);
    }
    apply_style(ctx, v);
}

const std::array<FontChoice, 9>& font_table() { return fonts; }

// An unset or empty WINDIR falls back to C:\Windows, so "arial.ttf" then gives
// C:\Windows\Fonts\arial.ttf. Whether the file exists is not checked here.
std::string windows_font_path(std::string_view file_name) {
    const char* windir = std::getenv("WINDIR");
    std::string base = (windir != nullptr && *windir != '\0') ? std::string(windir) : std::string("C:\\Windows");
    return base + "\\Fonts\\" + std::string(file_name);
}

// The key has to match exactly, case included; an unknown one gets the name of the first row.
std::string_view font_display_name(std::string_view key) {
    for (const FontChoice& f : fonts) {
        if (f.key == key) return f.display_name;
    }
    return "Montserrat";
}

bool font_available(const FontChoice& row) {
    if (row.key == "montserrat") return true;
    std::error_code ec;
    const std::filesystem::path p = windows_font_path(row.regular_file);
    if (!p.is_absolute()) return false;  // a Windows path names nothing here
    // The link itself is examined, not its target, so a symbolic link does not count as an
    // available font. Errors are reported through `ec` rather than thrown and make the font
    // unavailable.
    const auto st = std::filesystem::symlink_status(p, ec);
    if (ec) return false;
    return std::filesystem::is_regular_file(st);
}

}  // namespace varnwick
