/*
 * Checks the small widgets by what they report and what they draw: buttons, menu rows, chips,
 * headings and segmented choices. A test usually draws a widget once to learn its rectangle, aims
 * the pointer with it and draws again to see the reaction. Colours are looked up among the
 * vertices a widget added to the host window's draw list. Theme colours follow the last
 * apply_style(), so a test that changes the theme does it before it draws or asks for an expected
 * colour.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>

#include "app/icons/file_glyphs.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/menu.hpp"
#include "app/widgets/segmented.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

using testing::centre;
using testing::Gui;

// True when some vertex the body added has that colour (alpha ignored).
bool drew_colour(Gui& gui, const std::function<void()>& body, Rgba c) {
    bool found = false;
    gui.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Vertices from here on belong to the body; what the host window drew before must not
        // count.
        const int before = dl->VtxBuffer.Size;
        body();
        for (int i = before; i < dl->VtxBuffer.Size; ++i) {
            const Rgba v = from_imu32(dl->VtxBuffer[i].col);
            // Smoothed edges end in fully transparent vertices of the same colour, so some alpha
            // is required for a colour to count as drawn. Different strengths of one colour all
            // match.
            if (v.r == c.r && v.g == c.g && v.b == c.b && v.a > 0) found = true;
        }
    });
    return found;
}

TEST(AppButton, SizeFollowsTextWithMinimumWidthAndHeight) {
    Gui gui;
    struct Case {
        std::string_view text;
        float min_width;
    } cases[] = {{"OK", 76}, {"A much longer button text than the minimum", 76}, {"Go", 0}};
    for (const Case& c : cases) {
        Response r;
        ButtonLook look;
        look.text = c.text;
        look.fill = accent();
        look.text_color = rgb(0xFFFFFF);
        look.min_width = c.min_width;
        gui.frame([&] { r = app_button(look); });
        const float text_w = text_size(FontFamily::Proportional, 13.5f, c.text).x;
        // The text gets 32 of padding in total, and the minimum applies to the sum. With a minimum
        // of 0 the width is simply the text plus 32.
        EXPECT_FLOAT_EQ(r.max.x - r.min.x, std::max(text_w + 32, c.min_width)) << c.text;
        EXPECT_FLOAT_EQ(r.max.y - r.min.y, 30) << c.text;
    }
}

TEST(AppButton, WhiteTextOnTheAccentTurnsBlackOnlyWhereTooFaint) {
    Gui gui;
    struct Case {
        bool dark;
        ThemePreset preset;
        std::uint32_t text;
    } cases[] = {
        {false, 0, 0xFFFFFF},   // classic blue keeps white
        {true, 14, 0x000000},   // dark ember green takes black
        {true, 1, 0x000000},    // dark graphite slate
        {false, 15, 0xFFFFFF},  // contrast blue
    };
    for (const Case& c : cases) {
        // The style is set first because accent() answers for the current theme, and the choice
        // between white and black depends on it.
        apply_style(gui.context(), ThemeValues{c.dark, c.preset, c.preset, 100});
        EXPECT_EQ(button_text_color(accent(), rgb(0xFFFFFF)), rgb(c.text)) << int(c.preset) << c.dark;
    }
    // Only white on the accent is adjusted.
    EXPECT_EQ(button_text_color(rgb(0xF05A5A), rgb(0xFFFFFF)), rgb(0xFFFFFF));
    // A text colour other than white comes back unchanged, even on the accent.
    EXPECT_EQ(button_text_color(accent(), rgb(0x212737)), rgb(0x212737));
}

TEST(AppButton, HoverFadeOverlay) {
    Gui gui;
    // At full fade the overlay has alpha 14, or 30 with the second argument set, and it scales
    // with the fade: 0.5 × 14 = 7. A dark theme lightens with white where a light one darkens with
    // black.
    EXPECT_EQ(hover_overlay(1, false), (Rgba{0, 0, 0, 14}));
    EXPECT_EQ(hover_overlay(1, true), (Rgba{0, 0, 0, 30}));
    EXPECT_EQ(hover_overlay(0.5f, false).a, 7);
    apply_style(gui.context(), ThemeValues{true, 0, 0, 100});
    EXPECT_EQ(hover_overlay(1, false), (Rgba{255, 255, 255, 18}));
    EXPECT_EQ(hover_overlay(1, true), (Rgba{255, 255, 255, 34}));
    // The fade takes 0.08 s and asks for frames while it runs.
    Response r;
    // This frame only finds out where the button is; the pointer moves onto it afterwards, so the
    // fade starts from zero inside the loop.
    gui.frame([&] { r = action_button("OK", true); });
    gui.move(centre(r.min, r.max).x, centre(r.min, r.max).y);
    int frames_asked = 0;
    for (int i = 0; i < 10; ++i) {
        gui.frame([&] { r = action_button("OK", true); });
        // Taking the request also clears it, so a frame is counted only if it asked by itself.
        frames_asked += take_frame_request() ? 1 : 0;
    }
    // At 60 frames a second 0.08 s is 4.8 frames. The bounds leave room for the first and last
    // frame, and a fade that kept asking would give 10.
    EXPECT_GE(frames_asked, 3);
    EXPECT_LE(frames_asked, 6);
    EXPECT_TRUE(r.hovered);
}

TEST(AppButton, ClickReportedOnRelease) {
    Gui gui;
    Response r;
    gui.frame([&] { r = action_button("Apply", false); });
    const ImVec2 c = centre(r.min, r.max);
    gui.click(c.x, c.y);
    int clicks = 0;
    // Clicks are summed over three frames, since the release arrives a frame late. The sum also
    // shows that one click is not reported twice.
    gui.frames(3, [&] { clicks += action_button("Apply", false).clicked ? 1 : 0; });
    EXPECT_EQ(clicks, 1);
    gui.click(c.x, c.y, PointerButton::Secondary);
    gui.frames(3, [&] { clicks += action_button("Apply", false).clicked ? 1 : 0; });
    EXPECT_EQ(clicks, 1) << "the secondary button does not click";
}

TEST(MenuItem, DisabledRowsNeitherReactNorClick) {
    Gui gui;
    Response r;
    auto row = [&] { r = menu_item(IconKind::Trash, "Remove", "Del", false, MenuItemKind::Ticked); };
    gui.frame(row);
    gui.move(centre(r.min, r.max).x, centre(r.min, r.max).y);
    // Gives the row a frame with the pointer on it, so that a hover reaction would show in the
    // checks that follow.
    gui.frame(row);
    EXPECT_FALSE(drew_colour(gui, row, colors::menu_hover_fill()));
    EXPECT_TRUE(drew_colour(gui, row, rgb(0xA0A8B8))) << "disabled label";
    EXPECT_TRUE(drew_colour(gui, row, colors::disabled())) << "disabled tick and hint";
    gui.click(centre(r.min, r.max).x, centre(r.min, r.max).y);
    bool clicked = false;
    // The result of each frame is joined with |=, so a click reported in any of the three would be
    // noticed.
    gui.frames(3, [&] { clicked |= menu_item(IconKind::Trash, "Remove", "Del", false, MenuItemKind::Ticked).clicked; });
    EXPECT_FALSE(clicked);
}

TEST(MenuItem, LabelStartsAt38WithOrWithoutIcon) {
    Gui gui;
    for (IconKind icon : {IconKind::None, IconKind::Copy}) {
        Response r;
        float text_left = 0;
        gui.frame([&] {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            r = menu_item(icon, "Label", "", true, MenuItemKind::Normal);
            // The label's glyph quads are the last vertices drawn.
            text_left = dl->VtxBuffer[dl->VtxBuffer.Size - 4 * 5].pos.x;
        });
        EXPECT_NEAR(text_left - r.min.x, 38, 2.0) << static_cast<int>(icon);
        EXPECT_FLOAT_EQ(r.max.y - r.min.y, 28);
    }
}

TEST(MenuItem, DeviceBandIsTheSameInEveryTheme) {
    Gui gui;
    auto row = [] { menu_item(IconKind::Joystick, "Reset C64", "", true, MenuItemKind::Device); };
    // A light theme, a dark one and a light one with other values: the band and its white text
    // must stay the same, so they cannot come from the theme's colours.
    for (ThemeValues v : {ThemeValues{false, 0, 0, 100}, ThemeValues{true, 9, 9, 100}, ThemeValues{false, 6, 6, 0}}) {
        apply_style(gui.context(), v);
        EXPECT_TRUE(drew_colour(gui, row, rgb(0x433891)));
        EXPECT_TRUE(drew_colour(gui, row, rgb(0xFFFFFF)));
    }
}

TEST(Chips, ToggleChipFaces) {
    Gui gui;
    Response regex, other;
    gui.frame([&] {
        regex = toggle_chip(".*", true, "Regular expression");
        other = toggle_chip("Aa", false, "Match case");
    });
    EXPECT_FLOAT_EQ(regex.max.y - regex.min.y, 22);
    // A chip is as wide as its text plus 10 but at least 24. The ".*" chip is measured in the
    // monospace face at 13, the letters in semibold at 12.
    EXPECT_FLOAT_EQ(regex.max.x - regex.min.x, std::max(24.0f, text_size(FontFamily::Monospace, 13, ".*").x + 10));
    EXPECT_FLOAT_EQ(other.max.x - other.min.x, std::max(24.0f, text_size(FontFamily::Semibold, 12, "Aa").x + 10));
    EXPECT_TRUE(drew_colour(
        gui, [] { toggle_chip(".*", true, ""); }, accent()));
    // The accent marks a chip that is on, so one that is off must not contain it at all.
    EXPECT_FALSE(drew_colour(
        gui, [] { toggle_chip(".*", false, ""); }, accent()));
}

TEST(Headings, SectionRuleOnlyWhenRoomIsLeft) {
    Gui gui;
    EXPECT_TRUE(drew_colour(
        gui, [] { section_heading("Appearance"); }, colors::separator()));
    // 300 wide letters are broader than the 1280 window, so no room is left for the rule after the
    // text.
    const std::string wide(300, 'W');
    EXPECT_FALSE(drew_colour(
        gui, [&] { section_heading(wide); }, colors::separator()));
}

TEST(Headings, DialogHeaderTile) {
    Gui gui;
    // The tile equals 14 percent of the colour over white: for red, 255 - 0.14 × (255 - 22) = 222,
    // which is DE.
    EXPECT_EQ(dialog_header_tile(rgb(0x1677FF)), rgb(0xDEECFF));
    EXPECT_TRUE(drew_colour(
        gui, [] { dialog_header(IconKind::Copy, accent(), "Copy", ""); }, rgb(0xDEECFF)));
    // The heading row is 44 high plus 14 below; a subtitle does not make it taller.
    float after_title = 0, after_both = 0;
    gui.frame([&] {
        // The height is taken as the distance the cursor moves down, so it includes the space
        // below the header.
        const float y = ImGui::GetCursorScreenPos().y;
        dialog_header(IconKind::Copy, accent(), "Copy", "");
        after_title = ImGui::GetCursorScreenPos().y - y;
        const float y2 = ImGui::GetCursorScreenPos().y;
        dialog_header(IconKind::Copy, accent(), "Copy", "to the other pane");
        after_both = ImGui::GetCursorScreenPos().y - y2;
    });
    EXPECT_FLOAT_EQ(after_title, after_both);
}

TEST(SegmentedChoice, ClicksAndSelection) {
    Gui gui;
    const std::array<std::string_view, 3> items{"Any", "Today", "Week"};
    struct Case {
        std::size_t selected;
        bool selection_drawn;
    } cases[] = {{1, true}, {5, false}};
    // Index 5 lies past the three items: no segment is shown as selected, yet the segments still
    // take clicks.
    for (const Case& c : cases) {
        EXPECT_EQ(drew_colour(
                      gui, [&] { group_frame(items, c.selected); }, surface(rgb(0xEAF2FF), rgb(0x1E3254), .09f, .22f)),
                  c.selection_drawn);
        // Click near the right end of the frame: inside the third segment.
        std::optional<std::size_t> clicked;
        ImVec2 frame_min{}, frame_max{};
        gui.frame([&] {
            group_frame(items, c.selected);
            // The item rectangle after the call spans the whole frame, not just the last segment,
            // so its right end can be used to aim.
            frame_min = ImGui::GetItemRectMin();
            frame_max = ImGui::GetItemRectMax();
        });
        gui.click(frame_max.x - 12, centre(frame_min, frame_max).y);
        gui.frames(3, [&] {
            // Frames without a click return nothing and leave the stored index alone, so it
            // survives until the check.
            if (auto i = group_frame(items, c.selected)) clicked = i;
        });
        EXPECT_EQ(clicked, std::optional<std::size_t>(2)) << "selected " << c.selected;
    }
}

TEST(SegmentedChoice, AccentFollowsThePresetInTheNextFrame) {
    Gui gui;
    const std::array<std::string_view, 2> items{"FTP", "SFTP"};
    for (ThemePreset p : {ThemePreset{0}, ThemePreset{6}, ThemePreset{14}}) {
        // The widgets must read the accent while drawing. A colour remembered from the preset
        // before would fail from the second round on.
        apply_style(gui.context(), ThemeValues{false, p, p, 100});
        EXPECT_TRUE(drew_colour(
            gui, [&] { segmented_choice_row(items, 0); }, preset_accent(p, false)))
            << int(p);
        EXPECT_TRUE(drew_colour(
            gui, [] { columns_count_heading(3); }, preset_accent(p, false)))
            << int(p);
    }
}

TEST(SegmentedChoice, ColumnsBadgeText) {
    EXPECT_EQ(columns_count_badge(1), "1 / 8");
    EXPECT_EQ(columns_count_badge(8), "8 / 8");
}

}  // namespace
}  // namespace varnwick
