#pragma once
// The program's logo as pixels: the window icon (256 × 256) and later the
// tray icon and the About picture. Drawn from shapes in code: a rounded tile
// in the accent blue holding two pane sheets side by side.
#include <cstdint>
#include <vector>

namespace varnwick {

struct LogoPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // straight (not premultiplied) alpha, rows top down
};

// The logo at n × n pixels, scaled uniformly and centred.
LogoPixels logo_icon_rgba(int n);

// Appends the un-premultiplied pixels of premultiplied RGBA input as packed
// 32-bit values (R in the low byte): alpha 255 is copied unchanged, otherwise
// each colour becomes colour ÷ (alpha ÷ 255) + 0.5, clamped to 0…255 and
// truncated; alpha is copied.
void rgba_unpremultiply_into(const std::vector<std::uint8_t>& premultiplied, std::vector<std::uint32_t>& out);

}  // namespace varnwick
