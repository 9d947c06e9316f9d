/*
 * Rasterises the logo at any requested size from rounded rectangles given in a fixed 128-unit
 * space. Each pixel averages a grid of point samples into premultiplied bytes, which are then
 * un-premultiplied and split into the straight-alpha bytes the caller gets. Nothing is kept
 * between calls.
 */
#include "app/app_logo.hpp"

#include <algorithm>
#include <cmath>

namespace varnwick {
namespace {

// Coverage of a rounded rectangle at a point, in the logo's 128-unit space.
bool inside_rounded(float x, float y, float x0, float y0, float x1, float y1, float r) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    // Pulls the point to the nearest spot of the rectangle shrunk by r, so only the corners are
    // cut round: the tile's (4, 4) is measured from (30, 30), and 26² + 26² = 1352 exceeds 676, so
    // it is outside. Each side must be at least 2r long, or clamp gets crossed bounds.
    const float cx = std::clamp(x, x0 + r, x1 - r);
    const float cy = std::clamp(y, y0 + r, y1 - r);
    const float dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

struct Premul {
    float r = 0, g = 0, b = 0, a = 0;
};

// The picture at one point: the tile, then the two sheets over it.
Premul sample(float x, float y) {
    Premul p;
    if (inside_rounded(x, y, 4, 4, 124, 124, 26)) p = {0x16 / 255.f, 0x77 / 255.f, 1.0f, 1.0f};
    const bool left = inside_rounded(x, y, 24, 32, 61, 98, 6);
    const bool right = inside_rounded(x, y, 67, 32, 104, 98, 6);
    if (left || right) p = {1, 1, 1, 1};
    // The header band of each sheet.
    if ((left && y < 44) || (right && y < 44)) p = {0xD6 / 255.f, 0xE6 / 255.f, 1.0f, 1.0f};
    return p;
}

}  // namespace

LogoPixels logo_icon_rgba(int n) {
    LogoPixels out;
    if (n <= 0) return out;
    out.width = out.height = n;
    std::vector<std::uint8_t> premultiplied(static_cast<std::size_t>(n) * n * 4);
    const float scale = 128.0f / static_cast<float>(n);
    constexpr int kSub = 4;  // 4 × 4 samples per pixel for smooth edges
    for (int py = 0; py < n; ++py) {
        for (int px = 0; px < n; ++px) {
            Premul acc;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    Premul s = sample((px + (sx + 0.5f) / kSub) * scale, (py + (sy + 0.5f) / kSub) * scale);
                    // Weighting by alpha keeps transparent samples out of the colour. With 8 of 16
                    // samples on the tile, blue and alpha are both stored as 128, and
                    // un-premultiplying brings blue back to 255 instead of leaving a dark edge.
                    acc.r += s.r * s.a;
                    acc.g += s.g * s.a;
                    acc.b += s.b * s.a;
                    acc.a += s.a;
                }
            const float k = 1.0f / (kSub * kSub);
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
            std::uint8_t* d = &premultiplied[(static_cast<std::size_t>(py) * n + px) * 4];
            d[0] = byte(acc.r * k);
            d[1] = byte(acc.g * k);
            d[2] = byte(acc.b * k);
            d[3] = byte(acc.a * k);
        }
    }
    std::vector<std::uint32_t> packed;
    rgba_unpremultiply_into(premultiplied, packed);
    out.rgba.resize(premultiplied.size());
    // Red sits in the low byte, so the shifts give R, G, B, A whatever the machine's byte order.
    for (std::size_t i = 0; i < packed.size(); ++i)
        for (int c = 0; c < 4; ++c) out.rgba[i * 4 + c] = static_cast<std::uint8_t>(packed[i] >> (8 * c));
    return out;
}

void rgba_unpremultiply_into(const std::vector<std::uint8_t>& pm, std::vector<std::uint32_t>& out) {
    out.reserve(out.size() + pm.size() / 4);
    // Trailing bytes that do not fill a whole pixel are ignored.
    for (std::size_t i = 0; i + 3 < pm.size(); i += 4) {
        const std::uint8_t a = pm[i + 3];
        std::uint8_t c[3] = {pm[i], pm[i + 1], pm[i + 2]};
        if (a != 255) {
            for (auto& v : c) {
                // A fully transparent pixel gets zero colour, which also avoids dividing by zero.
                if (a == 0) {
                    v = 0;
                    continue;
                }
                const double x = v / (a / 255.0) + 0.5;
                v = static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0));
            }
        }
        out.push_back(static_cast<std::uint32_t>(c[0]) | static_cast<std::uint32_t>(c[1]) << 8 |
                      static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(a) << 24);
    }
}

}  // namespace varnwick
