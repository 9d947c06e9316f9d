/*
 * Checks where the live picture, the monitor frame and the keyboard land in a given area. The
 * composite's fixed measures come first, and live_overlay_layout is then expected to scale and
 * shift those same measures. The cases differ in area, texture size, frame setting and full
 * screen.
 */
#include "domain/live_monitor_layout.hpp"

#include <gtest/gtest.h>

using namespace varnwick;

TEST(LiveMonitorLayout, CompositeAtOneToOnePlacesGlassAndKeys) {
    EXPECT_EQ(LiveMonitorComposite::width, 1505);
    EXPECT_EQ(LiveMonitorComposite::height, 1462);
    EXPECT_EQ(live_composite_screen_area(), (LiveBox{157, 154, 1028, 785}));
    EXPECT_EQ(live_composite_keyboard_area(), (LiveBox{200, 1105.5f, 1105, 321}));

    const LiveOverlayLayout layout =
        live_overlay_layout({0, 0, 1505, 1462}, LiveTextureSize{384, 272}, LivePicture{}, false);
    ASSERT_TRUE(layout.frame_shown);
    ASSERT_TRUE(layout.picture_shown);
    EXPECT_EQ(layout.frame, (LiveBox{0, 0, 1505, 1462}));
    EXPECT_FLOAT_EQ(layout.picture.x, 157);
    EXPECT_FLOAT_EQ(layout.picture.width, 1028);
    // The width limits the fit: 384 × 0.9365 = 359.6 units fill 1028, so 272 rows become about
    // 777.5, and the rest of the 785 is split above and below.
    EXPECT_NEAR(layout.picture.height, 777.5, 0.05);
    EXPECT_NEAR(layout.picture.y, 154 + (785 - layout.picture.height) / 2, 1e-3);
    EXPECT_EQ(layout.keyboard, (LiveBox{200, 1105.5f, 1105, 321}));
}

TEST(LiveMonitorLayout, FullScreenNoFrameAndNoPictureYet) {
    LivePicture framed;
    const LiveBox area{10, 20, 800, 600};
    const LiveOverlayLayout full = live_overlay_layout(area, LiveTextureSize{384, 240}, framed, true);
    // Full screen wins over the frame setting, which is still on in this picture.
    EXPECT_FALSE(full.frame_shown);
    EXPECT_EQ(full.picture, area);  // stretched

    LivePicture bare;
    bare.monitor_frame = 0;
    const LiveOverlayLayout plain = live_overlay_layout(area, LiveTextureSize{384, 240}, bare, false);
    EXPECT_FALSE(plain.frame_shown);
    EXPECT_FLOAT_EQ(plain.picture.height, 600);  // NTSC: 384 × 0.75 = 288 wide for 240 high
    EXPECT_FLOAT_EQ(plain.picture.width, 720);
    EXPECT_FLOAT_EQ(plain.picture.x, 10 + 40);

    // Half the size: every measure halves, the frame centred in a wide area.
    const LiveOverlayLayout half = live_overlay_layout({0, 0, 2000, 731}, std::nullopt, framed, false);
    // Without a texture size there is no picture to place, yet frame and keyboard are laid out at
    // 731 / 1462 = 0.5.
    EXPECT_FALSE(half.picture_shown);
    EXPECT_TRUE(half.frame_shown);
    EXPECT_FLOAT_EQ(half.frame.width, 752.5f);
    EXPECT_FLOAT_EQ(half.frame.x, (2000 - 752.5f) / 2);
    EXPECT_FLOAT_EQ(half.keyboard.width, 552.5f);
}
