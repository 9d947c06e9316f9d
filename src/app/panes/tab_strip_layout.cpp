/*
 * Computes tab widths, scroll offsets and the new-tab button's place from plain numbers, without
 * drawing anything.
 */
#include "app/panes/tab_strip_layout.hpp"

#include <cmath>

namespace varnwick {

TabStripGeometry tab_strip_geometry(float x0, float x1, std::size_t tabs) {
    TabStripGeometry g;
    const float n = static_cast<float>(std::max<std::size_t>(1, tabs));
    // The 46 points are the margins, 10 left and 36 right. In 500 points, 4 tabs get 454 / 4 - 4 =
    // 109.5 each; 5 would get 86.8, so they stay at 100 and overflow.
    const float natural = (x1 - x0 - 46.0f) / n - 4.0f;
    g.overflow = natural < 100.0f;
    g.width = std::clamp(natural, 100.0f, 200.0f);
    g.stride = g.width + 4.0f;
    g.visible_left = x0 + 10.0f;
    g.visible_right = g.overflow ? x1 - 62.0f : x1 - 36.0f;
    return g;
}

float tab_strip_reveal(const TabStripGeometry& g, std::size_t tabs, std::size_t current,
                       std::optional<std::size_t>& revealed, float scroll) {
    if (revealed != current) {
        const float left = g.stride * static_cast<float>(current);
        // Scrolls by the least that shows the whole tab.
        if (left < scroll) {
            scroll = left;
        } else if (left + g.width > scroll + g.visible_width()) {
            scroll = left + g.width - g.visible_width();
        }
        revealed = current;
    }
    return std::clamp(scroll, 0.0f, g.max_scroll(tabs));
}

float tab_strip_wheel(float scroll, float wheel_x, float wheel_y) {
    const float delta = std::fabs(wheel_x) > std::fabs(wheel_y) ? wheel_x : wheel_y;
    return scroll - delta;
}

float new_tab_button_x(const TabStripGeometry& g, float x1, std::size_t tabs, float scroll) {
    if (g.overflow) return x1 - 46.0f;
    // Without tabs the button stands where it would after one.
    const float last_right = g.tab_left(tabs == 0 ? 0 : tabs - 1, scroll) + g.width;
    return std::min(last_right + 18.0f, x1 - 18.0f);
}

}  // namespace varnwick
