/*
 * Pins the theme's colours, names, radii and font lookup to exact expected values. The tint and
 * accent functions take preset and mode as arguments, while surface, radius and the theme getters
 * answer from the state the last apply_style left, so those tests apply a style first. Preset
 * numbers outside 0 to 15 are fed in on purpose and must act as classic. The font tests work
 * through the WINDIR variable and real files in a scratch folder. Language, environment and
 * working folder belong to the whole process, so their order within a test matters.
 */
#include "app/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/language.hpp"
#include "widgets_harness.hpp"
#include "windows_folder_test.hpp"

namespace varnwick {
namespace {

using testing::Gui;

// Leaves alpha out, so a comparison through this text can't notice a wrong alpha; the tint test
// checks that channel separately.
std::string hex(Rgba c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
    return buf;
}

struct TintCase {
    const char* what;
    std::uint32_t in;
    ThemePreset preset;
    bool dark;
    const char* out;
};

TEST(ThemeTint, PresetTintMatchesTheWorkedExamples) {
    // Graphite collapses the three channels into one grey level, so F4 F7 FB becomes F7 three
    // times. Contrast depends on the mode: it lifts a light panel to FF but lowers the dark
    // panel's 18 to 04.
    const TintCase cases[] = {
        {"classic passes light panel through", 0xF4F7FB, 0, false, "#F4F7FB"},
        {"graphite greys the light panel", 0xF4F7FB, 1, false, "#F7F7F7"},
        {"graphite greys the dark panel", 0x181A1F, 1, true, "#1A1A1A"},
        {"contrast pushes the light panel to white", 0xF4F7FB, 15, false, "#FFFFFF"},
        {"contrast darkens the dark panel", 0x181A1F, 15, true, "#040404"},
        {"contrast darkens the dark window", 0x22252B, 15, true, "#0F0F0F"},
        {"ocean tints white in light mode", 0xFFFFFF, 2, false, "#F9FFFF"},
        {"ocean tints the dark window", 0x22252B, 2, true, "#1B2A2E"},
        {"solar tints white in light mode", 0xFFFFFF, 13, false, "#FFFFF2"},
        {"a preset above 15 behaves as classic", 0x22252B, 16, true, "#22252B"},
        {"255 is classic too", 0x123456, 255, false, "#123456"},
    };
    for (const TintCase& c : cases) {
        EXPECT_EQ(hex(preset_tint(rgb(c.in), c.preset, c.dark)), c.out) << c.what;
    }
    EXPECT_EQ(preset_tint(Rgba{1, 2, 3, 7}, 0, false).a, 255) << "classic makes colours opaque";
}

TEST(ThemeTint, SurfaceColourMixesTowardTheAccent) {
    Gui gui;
    struct Case {
        ThemePreset preset;
        bool dark;
        const char* selection;
    } cases[] = {{0, false, "#C6DEFF"}, {0, true, "#284E88"}, {2, false, "#BAE2EB"}, {2, true, "#1E6672"}};
    // The ocean results can be followed by hand. In light mode, tinted white F9FFFF moves 0.26 of
    // the way to the accent 0891B2: red is 249 * 0.74 + 8 * 0.26 = 186, or BA. In dark mode, the
    // tinted window colour 1B2A2E moves 0.42 of the way to 22B8CF: red is 27 * 0.58 + 34 * 0.42 =
    // 30, or 1E. Classic returns the given colour for the mode unchanged.
    for (const Case& c : cases) {
        // The same preset goes into both slots, so it is in force whichever mode the case picks.
        apply_style(gui.context(), ThemeValues{c.dark, c.preset, c.preset, 100});
        EXPECT_EQ(hex(surface(rgb(0xC6DEFF), rgb(0x284E88), 0.26f, 0.42f)), c.selection)
            << "preset " << int(c.preset) << (c.dark ? " dark" : " light");
        // The style's text selection uses the same colour.
        EXPECT_EQ(hex(from_imu32(ImGui::ColorConvertFloat4ToU32(gui.context()->Style.Colors[ImGuiCol_TextSelectedBg]))),
                  c.selection);
    }
}

TEST(ThemeTint, AccentsOfEveryPresetInBothModes) {
    // Both tables are indexed by preset number, so their order must match the name list in the
    // next test.
    const std::uint32_t light[] = {0x1677FF, 0x475569, 0x0891B2, 0x168C50, 0xE86A1A, 0x7C52E6, 0xDB2777, 0x3574F0,
                                   0x2864B4, 0x0969DA, 0x0969DA, 0x0B57D0, 0x4C6EA0, 0x268BD2, 0x608C14, 0x0052CC};
    const std::uint32_t dark[] = {0x1677FF, 0x94A3B8, 0x22B8CF, 0x3CBE78, 0xFF8C42, 0xA082FA, 0xF468A0, 0x548AF7,
                                  0x5896D6, 0x388BFD, 0x539BF5, 0x8AB4F8, 0x88C0D0, 0x2AA198, 0xA6E22E, 0x4DA3FF};
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(preset_accent(static_cast<ThemePreset>(p), false), rgb(light[p])) << p;
        EXPECT_EQ(preset_accent(static_cast<ThemePreset>(p), true), rgb(dark[p])) << p;
    }
    EXPECT_EQ(preset_accent(40, true), rgb(0x1677FF));
}

TEST(ThemeNames, PresetAndModeNames) {
    // A name's position here is its preset number. An unknown name gives 16, one past the last
    // preset, which the tint treats as classic.
    const char* names[] = {"classic",  "graphite", "ocean", "forest", "sunset", "lavender", "rose",  "studio",
                           "charcoal", "midnight", "dusk",  "glow",   "nordic", "solar",    "ember", "contrast"};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(preset_from_name(names[p]), p);
    EXPECT_EQ(preset_from_name("Ocean"), 16) << "case-sensitive";
    EXPECT_EQ(preset_from_name(""), 16);
    ThemeSettings settings;
    settings.dark = true;
    settings.preset_dark = 5;
    EXPECT_EQ(theme_values(settings).preset_dark, 5);
    EXPECT_TRUE(theme_values(settings).dark);
    set_language(Language::Russian);
    EXPECT_EQ(preset_display_name(13), "Солнечная");
    set_language(Language::English);
    EXPECT_EQ(preset_display_name(13), "Solar");
    EXPECT_EQ(preset_display_name(99), "Classic");
}

TEST(ThemeStyle, RoundingScalesEveryRadius) {
    Gui gui;
    struct Case {
        std::uint8_t rounding;
        // Radii come out in whole pixels: at 50 percent the button's 5 becomes 2.5 and is rounded
        // up to 3, while the window's 16 becomes exactly 8.
        float window, button;
    } cases[] = {{100, 16, 5}, {50, 8, 3}, {0, 0, 0}, {200, 16, 5}};
    for (const Case& c : cases) {
        apply_style(gui.context(), ThemeValues{false, 0, 0, c.rounding});
        EXPECT_EQ(gui.context()->Style.WindowRounding, c.window) << int(c.rounding);
        EXPECT_EQ(radius(5), c.button) << int(c.rounding);
    }
    // Relies on the last case of the loop, rounding 200, still being in force.
    EXPECT_FLOAT_EQ(theme_rounding(), 1.0f) << "above 100 acts as 100";
}

TEST(ThemeStyle, ApplyStyleSetsModePresetAndStyleValues) {
    Gui gui;
    // The values are dark mode, light preset, dark preset and rounding; two different presets show
    // which slot gets used.
    apply_style(gui.context(), ThemeValues{true, 3, 13, 100});
    EXPECT_TRUE(theme_dark());
    EXPECT_EQ(theme_preset(), 13) << "the dark preset in dark mode";
    const ImGuiStyle& style = gui.context()->Style;
    EXPECT_EQ(style.ItemSpacing.x, 8);
    EXPECT_EQ(style.ItemSpacing.y, 6);
    EXPECT_EQ(style.PopupRounding, 14);
    EXPECT_EQ(from_imu32(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg])),
              preset_tint(rgb(0x22252B), 13, true));
    // The expected text colour is written without a tint, unlike the window background above, so
    // solar must leave text alone.
    EXPECT_EQ(from_imu32(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text])), rgb(0xE2E6EE));
    EXPECT_GE(ImGui::GetIO().MouseDragThreshold, 10.0f);
    apply_style(gui.context(), ThemeValues{false, 3, 13, 100});
    EXPECT_EQ(theme_preset(), 3);
}

TEST(ThemeStyle, DoubleClickTimeIsClamped) {
    // Zero gives the default of half a second instead of being raised to the lower limit of 0.2.
    EXPECT_FLOAT_EQ(double_click_seconds(0), 0.5f);
    EXPECT_FLOAT_EQ(double_click_seconds(0.1f), 0.2f);
    EXPECT_FLOAT_EQ(double_click_seconds(0.4f), 0.4f);
    EXPECT_FLOAT_EQ(double_click_seconds(3.0f), 1.5f);
}

class FontTable : public test::WindowsFolderTest {};

TEST_F(FontTable, WindowsFontsAreListedOnlyWhereTheRegularFileIsAFile) {
    EXPECT_EQ(windows_font_path("arial.ttf"), dir_ + "\\Fonts\\arial.ttf");
    const auto& table = font_table();
    EXPECT_TRUE(font_available(table[0])) << "Montserrat is built in";
    // Create the file the path names (a backslash is an ordinary character here).
    std::ofstream(windows_font_path("georgia.ttf")) << "x";
    // A folder and a symbolic link stand in for two other fonts. The link leads to a regular file,
    // yet georgia must remain the sole Windows font available.
    std::filesystem::create_directory(windows_font_path("arial.ttf"));
    std::filesystem::create_symlink(windows_font_path("georgia.ttf"), windows_font_path("tahoma.ttf"));
    for (const FontChoice& row : table) {
        if (row.key == "montserrat") continue;
        EXPECT_EQ(font_available(row), row.key == "georgia") << row.key;
    }
    // From here on the path uses the built-in default, which the relative-path check below depends
    // on.
    unsetenv("WINDIR");
    EXPECT_EQ(windows_font_path("a.ttf"), "C:\\Windows\\Fonts\\a.ttf");
    // The Windows default is a relative name here: a file of that name in the
    // working folder is not a font.
    const auto cwd = std::filesystem::current_path();
    // The default has no leading slash, so on this file system it resolves against the working
    // folder, and the next line creates a file there.
    std::filesystem::current_path(dir_);
    std::ofstream(windows_font_path("georgia.ttf")) << "x";
    EXPECT_FALSE(font_available(table[7]));
    // EXPECT_FALSE carries on after a failure, so the working folder is put back for later tests
    // either way.
    std::filesystem::current_path(cwd);
}

TEST(FontTableNames, UnknownKeysShowMontserrat) {
    EXPECT_EQ(font_display_name("trebuchet"), "Trebuchet MS");
    EXPECT_EQ(font_display_name("comic"), "Montserrat");
    EXPECT_EQ(font_display_name(""), "Montserrat");
}

}  // namespace
}  // namespace varnwick
