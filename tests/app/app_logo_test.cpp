/*
 * Checks the drawn logo at three sizes and the conversion of premultiplied RGBA bytes into packed
 * pixels with straight alpha.
 */
#include "app/app_logo.hpp"

#include <gtest/gtest.h>

namespace varnwick {
namespace {

TEST(Logo, SquarePixelsWithTransparentCorners) {
    for (int n : {16, 20, 256}) {
        LogoPixels p = logo_icon_rgba(n);
        ASSERT_EQ(p.width, n);
        ASSERT_EQ(p.height, n);
        ASSERT_EQ(p.rgba.size(), static_cast<std::size_t>(n) * n * 4);
        EXPECT_EQ(p.rgba[3], 0) << n;                                                        // top-left corner
        // For n = 16 this is pixel 16 * 16 / 2 + 8 = 136, row 8 and column 8; its alpha is byte
        // 547.
        EXPECT_EQ(p.rgba[(static_cast<std::size_t>(n) * n / 2 + n / 2) * 4 + 3], 255) << n;  // centre
    }
}

TEST(Logo, UnpremultiplyRule) {
    struct Case {
        std::uint8_t in[4];
        std::uint32_t out;
    };
    // Results are packed as 0xAABBGGRR: 10, 20, 30, 255 gives FF, 1E, 14, 0A.
    const Case cases[] = {
        {{10, 20, 30, 255}, 0xFF1E140Au},  // opaque: copied
        {{64, 0, 128, 128}, 0x80FF0080u},  // 64 ÷ (128/255) + 0.5 = 128; 128 → 255.5, clamped to 255
        {{0, 0, 0, 0}, 0x00000000u},
        {{200, 0, 0, 100}, 0x640000FFu},  // clamped to 255
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> out;
        rgba_unpremultiply_into({c.in[0], c.in[1], c.in[2], c.in[3]}, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], c.out) << std::hex << out[0];
    }
}

}  // namespace
}  // namespace varnwick
