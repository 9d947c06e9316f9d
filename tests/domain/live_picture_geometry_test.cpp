/*
 * Checks the arithmetic that turns a received picture into a box on screen or a capture size. A
 * source rectangle is chosen first, then fitted with a pixel aspect that depends on the picture's
 * height, and the capture size is that fit in whole pixels. The last test separates settings that
 * count as effects from those that change only the geometry.
 */
#include "domain/live_picture_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace varnwick;

TEST(LivePictureGeometry, HideBorderCropsOnlyTheDeviceSizes) {
    struct Case {
        float width, height;
        bool hide;
        LiveSourceRect visible;
    };
    // Both width and height must match a known size: 400 × 272 and 384 × 250 stay whole even with
    // hiding on. The crop starts at row 35 of 272 but at row 20 of 240.
    for (const Case& c : std::vector<Case>{{384, 272, true, {32, 35, 352, 235}},
                                           {384, 240, true, {32, 20, 352, 220}},
                                           {384, 272, false, {0, 0, 384, 272}},
                                           {400, 272, true, {0, 0, 400, 272}},
                                           {384, 250, true, {0, 0, 384, 250}}}) {
        EXPECT_EQ(live_visible_rect(c.width, c.height, c.hide), c.visible) << c.width << "x" << c.height << c.hide;
    }
    EXPECT_FLOAT_EQ(live_pixel_aspect(272), 0.9365f);
    EXPECT_FLOAT_EQ(live_pixel_aspect(240), 0.75f);
}

TEST(LivePictureGeometry, FittingKeepsTheAspectExceptInFullScreen) {
    const LiveSourceRect pal{0, 0, 384, 272};
    const LiveBox fitted = live_fit_picture({0, 0, 1000, 1000}, pal, 0.9365f, false);
    EXPECT_FLOAT_EQ(fitted.width, 1000);
    // 384 × 0.9365 = 359.6, so the scale is 1000 / 359.6 = 2.78 and 272 rows become 756.4.
    EXPECT_NEAR(fitted.height, 756.4, 0.05);
    EXPECT_NEAR(fitted.y, (1000 - fitted.height) / 2, 1e-3);
    EXPECT_EQ(live_fit_picture({0, 0, 1000, 1000}, pal, 0.9365f, true), (LiveBox{0, 0, 1000, 1000}));

    // A wide box: height decides, the picture sits in the middle.
    const LiveBox wide = live_fit_picture({10, 20, 2000, 544}, pal, 0.9365f, false);
    EXPECT_FLOAT_EQ(wide.height, 544);
    EXPECT_NEAR(wide.width, 384 * 0.9365 * 2, 1e-2);
    EXPECT_NEAR(wide.x, 10 + (2000 - wide.width) / 2, 1e-2);
    EXPECT_FLOAT_EQ(wide.y, 20);
}

TEST(LivePictureGeometry, CaptureSizesAreWholeAndSaturate) {
    const LiveSourceRect pal{0, 0, 384, 272};
    // The fitted height of 756.4 becomes 756. The next case, 1919.6 to 1920, shows that sizes are
    // rounded to the nearest, not cut off.
    EXPECT_EQ(live_capture_size(1000, 1000, pal, 0.9365f, false), (LiveCaptureSize{1000, 756}));
    EXPECT_EQ(live_capture_size(1919.6f, 1080.4f, pal, 0.9365f, true), (LiveCaptureSize{1920, 1080}));
    EXPECT_EQ(live_capture_size(0.4f, 1000, pal, 0.9365f, false), (LiveCaptureSize{0, 0}));
    // NaN and huge values have no int to convert to, so they must be caught before the cast: NaN
    // gives 0, and 1e12 stops at the largest 32-bit int.
    EXPECT_EQ(live_capture_size(NAN, 10, pal, 0.9365f, true), (LiveCaptureSize{0, 10}));
    EXPECT_EQ(live_capture_size(1e12f, 10, pal, 0.9365f, true).width, 2147483647);
}

TEST(LivePictureGeometry, EffectsAreTheProgramSettingsOnly) {
    EXPECT_FALSE(live_picture_has_effects(LivePicture{}));
    LivePicture geometry_only;
    geometry_only.monitor_frame = 0;
    geometry_only.hide_border = 1;
    EXPECT_FALSE(live_picture_has_effects(geometry_only));
    for (auto change : std::vector<void (*)(LivePicture&)>{[](LivePicture& p) { p.brightness = -1; },
                                                           [](LivePicture& p) { p.contrast = 0; },
                                                           [](LivePicture& p) { p.saturation = 200; },
                                                           [](LivePicture& p) { p.sharp_bilinear = 1; },
                                                           [](LivePicture& p) { p.crt_shader = 1; }}) {
        // A fresh picture for each change, so one setting alone has to turn the effects on.
        LivePicture picture;
        change(picture);
        EXPECT_TRUE(live_picture_has_effects(picture));
    }
}
