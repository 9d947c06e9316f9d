#include <gtest/gtest.h>

#include "app/live/live_monitor_overlay.hpp"

using namespace varnwick;

// The picture is drawn under the composite: it must show through the glass
// and nowhere else inside the monitor, and the keys sit on an opaque case.
TEST(LiveMonitorComposite, GlassIsClearBezelAndCaseAreSolid) {
    using C = LiveMonitorComposite;
    const auto composite = live_monitor_composite();
    ASSERT_TRUE(composite.ok()) << composite.error();
    const auto& rgba = composite.value();
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(C::width * C::height * 4));
    const auto alpha = [&rgba](int x, int y) { return rgba[static_cast<std::size_t>((y * C::width + x) * 4 + 3)]; };
    const LiveBox glass = live_composite_screen_area();
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{
             {glass.x + 2, glass.y + 30}, {glass.x + glass.width / 2, glass.y + glass.height / 2},
             {glass.x + glass.width - 3, glass.y + glass.height - 30}}) {
        EXPECT_EQ(alpha(static_cast<int>(x), static_cast<int>(y)), 0) << x << "," << y;
    }
    EXPECT_EQ(alpha(static_cast<int>(glass.x) - 8, 500), 255);  // the bezel left of the glass
    EXPECT_EQ(alpha(700, static_cast<int>(glass.y + glass.height) + 8), 255);  // below it
    EXPECT_EQ(alpha(0, 0), 0);  // the canvas around the monitor
    const LiveBox keys = live_composite_keyboard_area();
    EXPECT_EQ(alpha(static_cast<int>(keys.x) + 10, static_cast<int>(keys.y) + 10), 255);
    EXPECT_EQ(alpha(static_cast<int>(keys.x + keys.width) - 10, static_cast<int>(keys.y + keys.height) - 10), 255);
}

// The artwork is drawn around its clear glass, not over it: every texel the
// linear filter can reach from the skipped box must be see-through, or the
// bezel's edge would change; and the box must be most of the glass, or the
// skipping saves nothing.
TEST(LiveMonitorComposite, SkippedGlassIsClearWithinTheFiltersReach) {
    using C = LiveMonitorComposite;
    const auto composite = live_monitor_composite();
    ASSERT_TRUE(composite.ok()) << composite.error();
    const auto& rgba = composite.value();
    const LiveBox hole = live_monitor_clear_glass(rgba);
    const LiveBox glass = live_composite_screen_area();
    ASSERT_GT(hole.width * hole.height, 0.8f * glass.width * glass.height);
    int opaque = 0;
    for (int y = static_cast<int>(hole.y) - 1; y <= static_cast<int>(hole.y + hole.height); ++y)
        for (int x = static_cast<int>(hole.x) - 1; x <= static_cast<int>(hole.x + hole.width); ++x)
            if (rgba[static_cast<std::size_t>((y * C::width + x) * 4 + 3)] != 0) ++opaque;
    EXPECT_EQ(opaque, 0);
    EXPECT_EQ(live_monitor_clear_glass({}).width, 0.0f);  // no composite: drawn whole
}
