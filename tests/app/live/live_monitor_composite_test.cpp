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
