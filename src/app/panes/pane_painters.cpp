#include "app/panes/pane_painters.hpp"

#include "app/panes/pane_colors.hpp"

#include <cmath>

namespace varnwick {

void tab_strip_edge_fade(float top, float bottom, ImDrawList* dl, float left_x, float right_x, bool fade_out) {
    const Rgba s = pane_colors::surface();
    const float w = (right_x - left_x) / 12.0f;
    for (int i = 0; i < 12; ++i) {
        const float k = static_cast<float>(i) / 12.0f;
        const float opacity = 0.9f * (fade_out ? 1.0f - k : k);
        // The toolkit blends with straight alpha, so the surface colour keeps its
        // channels and carries the opacity in alpha: the same visible result as
        // a premultiplied colour scaled by the opacity.
        const Rgba c = with_alpha(s, static_cast<std::uint8_t>(std::lround(255.0f * opacity)));
        const float x = left_x + w * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(x, top + 5.0f), ImVec2(x + w, bottom - 1.0f), to_imu32(c));
    }
}

}  // namespace varnwick
