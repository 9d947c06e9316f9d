/*
 * Paints icons, file tiles and progress bars into an ImGui draw list and judges them by the
 * vertices they add rather than by pixels. The drawing tests hand a paint callback to a helper
 * that runs it inside one frame of the Gui harness and returns the vertex count and the bounding
 * box. Tests of stroke width, colours and icon names call the functions directly. The colour
 * functions take no theme argument, so their results depend on the style applied last to the
 * harness's context.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/icons/file_glyphs.hpp"
#include "app/icons/icon_library.hpp"
#include "app/icons/icon_painter.hpp"
#include "widgets_harness.hpp"

namespace varnwick {
namespace {

using testing::Gui;

// The limits start the wrong way round so that the first vertex replaces both. With no vertices
// the box stays inverted, so only the count means something then.
struct Drawn {
    int vertices = 0;
    ImVec2 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    ImVec2 max{std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
};

// Runs `paint` in a frame and measures what it added to the window's list,
// optionally only the vertices of one colour (alpha ignored).
Drawn measure(Gui& gui, const std::function<void(ImDrawList*)>& paint, std::optional<Rgba> only = std::nullopt) {
    Drawn d;
    gui.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The window may already have vertices of its own in this list. Starting at the old size
        // leaves them out of the measurement.
        const int before = dl->VtxBuffer.Size;
        paint(dl);
        for (int i = before; i < dl->VtxBuffer.Size; ++i) {
            const ImDrawVert& v = dl->VtxBuffer[i];
            if (only) {
                // ImGui gives the outer edge of an anti-aliased shape the same colour with zero
                // alpha. Comparing alpha would drop those vertices, so the box includes the soft
                // edge.
                const Rgba c = from_imu32(v.col);
                if (c.r != only->r || c.g != only->g || c.b != only->b) continue;
            }
            ++d.vertices;
            d.min = ImVec2(std::min(d.min.x, v.pos.x), std::min(d.min.y, v.pos.y));
            d.max = ImVec2(std::max(d.max.x, v.pos.x), std::max(d.max.y, v.pos.y));
        }
    });
    return d;
}

TEST(IconPainter, EveryGlyphDrawsInsideItsRectangle) {
    Gui gui;
    // The three sides take in the thinnest stroke (1.2 at 10), one that scales (1.7 at 20) and the
    // thickest (2.0 at 32). At side 20 the slack is 1.7 * 1.6 * 0.5 + 1 = 2.36 pixels.
    for (float side : {10.0f, 20.0f, 32.0f}) {
        const ImVec2 a(100, 100), b(100 + side, 100 + side);
        // Strokes are centred on the path and anti-aliased by one more pixel.
        const float slack = icon_stroke(side) * 1.6f * 0.5f + 1.0f;
        // The cast needs the drawable kinds to be numbered from 0 without gaps. None must lie
        // outside that range, as it draws nothing and would fail the vertex count.
        for (int k = 0; k < icon_glyph_count; ++k) {
            const Drawn d =
                measure(gui, [&](ImDrawList* dl) { icon_paint(dl, a, b, static_cast<IconKind>(k), rgb(0x212737)); });
            EXPECT_GT(d.vertices, 0) << "kind " << k;
            EXPECT_GE(d.min.x, a.x - slack) << "kind " << k << " side " << side;
            EXPECT_GE(d.min.y, a.y - slack) << "kind " << k << " side " << side;
            EXPECT_LE(d.max.x, b.x + slack) << "kind " << k << " side " << side;
            EXPECT_LE(d.max.y, b.y + slack) << "kind " << k << " side " << side;
        }
    }
}

TEST(IconPainter, NothingForNoIconOrTransparentColour) {
    Gui gui;
    EXPECT_EQ(measure(gui, [](ImDrawList* dl) { icon_paint(dl, ImVec2(0, 0), ImVec2(20, 20), IconKind::None, rgb(0)); })
                  .vertices,
              0);
    // Here the kind is a real icon and the zero alpha alone must stop it. No colour filter is
    // given, so even invisible vertices would be counted.
    EXPECT_EQ(measure(gui,
                      [](ImDrawList* dl) {
                          icon_paint(dl, ImVec2(0, 0), ImVec2(20, 20), IconKind::Gear, Rgba{0, 0, 0, 0});
                      })
                  .vertices,
              0);
}

TEST(IconPainter, StrokeFollowsTheWidth) {
    // The pairs fit 0.085 of the width, held between 1.2 and 2.0: 14 would give 1.19 and is raised
    // to 1.2, 20 gives 1.7, and 23.53 is where 2.0 is reached.
    const std::pair<float, float> cases[] = {{10, 1.2f},     {14, 1.2f}, {20, 1.7f},
                                             {23.53f, 2.0f}, {32, 2.0f}, {200, 2.0f}};
    for (auto [w, s] : cases) EXPECT_NEAR(icon_stroke(w), s, 1e-4) << w;
}

TEST(FileGlyphs, TileColoursPerCategoryAndMode) {
    Gui gui;
    EXPECT_EQ(file_tile_color(FileCategory::None), rgb(0xFFC43D));
    EXPECT_EQ(file_tile_color(FileCategory::Document), rgb(0x1677FF));
    EXPECT_EQ(file_tile_color(FileCategory::Archive), rgb(0xF05A5A));
    EXPECT_EQ(file_tile_color(FileCategory::Executable), rgb(0x64748B));
    // Classic blue gives white too little contrast: the document glyph is black.
    EXPECT_EQ(file_glyph_color(FileCategory::Document), rgb(0x000000));
    EXPECT_EQ(file_glyph_color(FileCategory::Image), rgb(0xFFFFFF));
    EXPECT_EQ(drive_tile_color(), rgb(0xE8EAEE));
    apply_style(gui.context(), ThemeValues{true, 0, 0, 100});
    EXPECT_EQ(file_tile_color(FileCategory::Executable), rgb(0x96A4B8));
    EXPECT_EQ(drive_tile_color(), rgb(0x333840));
    // For the document tile, white on 0x1677FF reaches only about 4.1:1, but on 0x0052CC about
    // 6.8:1, so the glyph turns from black to white.
    apply_style(gui.context(), ThemeValues{false, 15, 15, 100});
    EXPECT_EQ(file_tile_color(FileCategory::Document), rgb(0x0052CC));
    EXPECT_EQ(file_glyph_color(FileCategory::Document), rgb(0xFFFFFF)) << "the contrast blue reaches 4.5:1 with white";
}

TEST(FileGlyphs, TileIsASquareCentredInAWideRectangle) {
    Gui gui;
    const Drawn d = measure(
        gui, [](ImDrawList* dl) { file_icon_paint(dl, ImVec2(0, 0), ImVec2(40, 20), FileCategory::Image, "png"); },
        rgb(0x26BEA0));
    // The side is the smaller extent, 20, and the left edge is (40 - 20) / 2 = 10. The colour
    // filter keeps the glyph out of the box, and the tolerance of 1 covers the soft edge.
    EXPECT_NEAR(d.min.x, 10, 1.0);
    EXPECT_NEAR(d.max.x, 30, 1.0);
    EXPECT_NEAR(d.min.y, 0, 1.0);
    EXPECT_NEAR(d.max.y, 20, 1.0);
}

TEST(FileGlyphs, ExtensionGlyphsComeBeforeTheCategory) {
    Gui gui;
    // The vertex count serves as a fingerprint of the glyph: different counts prove different
    // shapes. The category stays Other, so only the extension can cause a difference.
    auto count = [&](std::string_view ext) {
        return measure(
                   gui,
                   [&](ImDrawList* dl) { file_icon_paint(dl, ImVec2(0, 0), ImVec2(32, 32), FileCategory::Other, ext); })
            .vertices;
    };
    const int document = count("txt");
    EXPECT_NE(count("pdf"), document);
    EXPECT_NE(count("md"), document);
    EXPECT_NE(count("pdf"), count("md"));
}

TEST(FileGlyphs, ProgressBarCapAndLimits) {
    Gui gui;
    const Rgba bar = rgb(0x34BA78);
    // On a bar 200 wide and 8 high, 0.01 would be 2 pixels but is widened to 8, the bar's height,
    // and 2.0 is cut to 200. Zero, negative and NaN fractions give no vertices in the bar's
    // colour; the filter ignores whatever else is painted.
    struct Case {
        float fraction;
        float bar_right;  // negative: no bar
    } cases[] = {{0.01f, 8}, {0.5f, 100}, {2.0f, 200}, {-1.0f, -1}, {std::nanf(""), -1}, {0.0f, -1}};
    for (const Case& c : cases) {
        const Drawn d = measure(
            gui, [&](ImDrawList* dl) { progress_bar_paint(dl, ImVec2(0, 0), ImVec2(200, 8), c.fraction, bar); }, bar);
        if (c.bar_right < 0) {
            EXPECT_EQ(d.vertices, 0) << c.fraction;
        } else {
            EXPECT_NEAR(d.max.x, c.bar_right, 1.0) << c.fraction;
            EXPECT_NEAR(d.min.x, 0, 1.0) << c.fraction;
        }
    }
}

TEST(IconLibrary, NamesAndParsing) {
    ASSERT_EQ(icon_library().size(), 22u);
    EXPECT_EQ(icon_library().front().kind, IconKind::Folder);
    EXPECT_EQ(icon_library().back().kind, IconKind::Copy);
    // Each library name must parse to its kind and each kind must give back that name, so two
    // entries cannot share either one.
    for (const LibraryIcon& icon : icon_library()) {
        EXPECT_EQ(icon_library_parse(icon.name), icon.kind);
        EXPECT_EQ(icon_library_name(icon.kind), icon.name);
    }
    // Both directions fall back to the folder: a name that is not matched parses to Folder, and a
    // kind outside the library, such as Search, is named "folder".
    EXPECT_EQ(icon_library_parse("Home"), IconKind::Folder);
    EXPECT_EQ(icon_library_parse(""), IconKind::Folder);
    EXPECT_EQ(icon_library_parse("gear"), IconKind::Gear);
    EXPECT_EQ(icon_library_name(IconKind::Search), "folder");
    EXPECT_EQ(icon_library_name(IconKind::None), "folder");
}

}  // namespace
}  // namespace varnwick
