/*
 * Checks the theme picker's row logic on a plain settings value, then the menu bar's temporary
 * style inside a GUI frame. Choosing a row writes the mode and one preset into ThemeSettings, and
 * the selection query reads them back. Row texts follow the language set beforehand, while the
 * menu bar's radii follow the rounding that apply_style put into the context.
 */
#include <gtest/gtest.h>

#include "app/language.hpp"
#include "app/menubar_style.hpp"
#include "app/widgets/theme_controls.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

TEST(ThemeControls, ChoosingARowSwitchesModeAndKeepsTheOtherPreset) {
    ThemeSettings v;
    v.preset_light = 2;
    v.preset_dark = 4;
    choose_theme_row(v, true, 13);  // solar in the Dark group while in light mode
    EXPECT_TRUE(v.dark);
    EXPECT_EQ(v.preset_dark, 13);
    EXPECT_EQ(v.preset_light, 2);
    EXPECT_TRUE(theme_row_selected(v, true, 13));
    EXPECT_FALSE(theme_row_selected(v, false, 2)) << "only rows of the current mode are selected";
    // A light row writes 7 into the light slot alone, so the dark slot still holds 13.
    choose_theme_row(v, false, 7);
    EXPECT_FALSE(v.dark);
    EXPECT_EQ(v.preset_light, 7);
    EXPECT_EQ(v.preset_dark, 13);
}

TEST(ThemeControls, RowTexts) {
    set_language(Language::English);
    EXPECT_EQ(theme_row_text(false, 0), "Light · Classic");
    set_language(Language::Russian);
    EXPECT_EQ(theme_row_text(true, 2), "Тёмная · Океан");
    set_language(Language::English);
}

TEST(MenuBarLook, RoundingAndColoursWhileTheStyleIsInForce) {
    testing::Gui gui;
    // Rounding acts as a percentage of a radius of 6: 6 * 50 / 100 = 3.
    struct Case {
        std::uint8_t rounding;
        float radius;
    } cases[] = {{100, 6}, {50, 3}, {0, 0}};
    for (const Case& c : cases) {
        apply_style(gui.context(), ThemeValues{false, 0, 0, c.rounding});
        gui.frame([&] {
            const float before = ImGui::GetStyle().FrameRounding;
            {
                // The style lasts as long as this object, so the inner braces must close before
                // the restored value is compared.
                MenuBarStyle style(30.0f);
                EXPECT_EQ(ImGui::GetStyle().FrameRounding, c.radius);
                // Menu titles take half the item spacing as room beside their text.
                EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 10);
                EXPECT_EQ(from_imu32(ImGui::GetColorU32(ImGuiCol_HeaderHovered)), rgb(0xF6F8FC));
                EXPECT_EQ(from_imu32(ImGui::GetColorU32(ImGuiCol_Header)), rgb(0xEAF2FF));
            }
            EXPECT_EQ(ImGui::GetStyle().FrameRounding, before) << "restored";
        });
    }
}

}  // namespace
}  // namespace varnwick
