#include <gtest/gtest.h>

#include "infra/preview/host_decode.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {
namespace {

TEST(PictureSize, FittedSizes) {
    struct Case {
        std::uint32_t w, h, side;
        PictureSize expected;
    };
    for (const Case& c : {
             Case{8000, 6000, 4096, {4096, 3072}},
             Case{8000, 6000, 2048, {2048, 1536}},
             Case{4000, 3000, 2048, {2048, 1536}},
             Case{800, 600, 4096, {800, 600}},  // never enlarged
             Case{4096, 4096, 4096, {4096, 4096}},
             Case{10000, 1, 360, {360, 1}},  // the short side never drops to 0
             Case{3, 1000, 160, {1, 160}},   // 0.48 rounds to 0, kept at 1
             Case{1001, 1000, 1000, {1000, 999}},
         }) {
        EXPECT_EQ(fitted_size(c.w, c.h, c.side), c.expected) << c.w << "x" << c.h << " @" << c.side;
    }
}

TEST(PictureSize, HostTargetSizesRoundDown) {
    EXPECT_EQ(host_target_size(6000, 4000, 360), (PictureSize{360, 240}));
    EXPECT_EQ(host_target_size(6000, 4000, 4096), (PictureSize{4096, 2730}));
    EXPECT_EQ(host_target_size(100, 50, 360), (PictureSize{100, 50}));
    EXPECT_EQ(host_target_size(10000, 1, 360), (PictureSize{360, 1}));
}

Picture filled(std::uint32_t w, std::uint32_t h, std::initializer_list<std::uint8_t> pixels) {
    Picture p{w, h, pixels};
    EXPECT_EQ(p.rgba.size(), std::size_t{w} * h * 4);
    return p;
}

TEST(PictureReduce, EverySourcePixelCountsOnceAndAlphaWeighs) {
    // 3 × 1 to 2 × 1: blocks [0] and [1, 2].
    const Picture row = filled(3, 1, {200, 0, 0, 255, 0, 100, 0, 255, 0, 50, 0, 255});
    const Picture half = reduce_picture(row, 2, 1);
    EXPECT_EQ(half.rgba, (std::vector<std::uint8_t>{200, 0, 0, 255, 0, 75, 0, 255}));
    // A transparent pixel keeps its colour out of its block's mean.
    const Picture mixed = filled(2, 1, {255, 255, 255, 255, 0, 0, 0, 0});
    EXPECT_EQ(reduce_picture(mixed, 1, 1).rgba, (std::vector<std::uint8_t>{255, 255, 255, 128}));
    // Larger targets are clamped to the picture: never enlarged.
    EXPECT_EQ(reduce_picture(row, 10, 10).width, 3u);
}

// Fed row by row, as a decoder feeds it, the reduction gives exactly what
// reducing the whole picture gives; the shortcut for opaque pictures too.
TEST(PictureReduce, RowByRowAndOpaqueGiveTheSamePixels) {
    Picture p = Picture::blank(37, 23);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < p.rgba.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        p.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 16);
    }
    for (const PictureSize target : {PictureSize{10, 7}, PictureSize{36, 1}, PictureSize{1, 22}, PictureSize{19, 12}}) {
        const Picture whole = reduce_picture(p, target.width, target.height);
        for (bool opaque : {false, true}) {
            PictureReducer rows(37, 23, target.width, target.height, opaque);
            for (std::uint32_t y = 0; y < 23; ++y) rows.add_row(p.rgba.data() + std::size_t{y} * 37 * 4);
            const Picture fed = rows.take();
            EXPECT_EQ(fed.width, whole.width);
            EXPECT_EQ(fed.height, whole.height);
            EXPECT_EQ(fed.rgba, whole.rgba) << target.width << "x" << target.height << (opaque ? " opaque" : "");
        }
    }
}

TEST(PictureOrient, TheEightOrientations) {
    // 3 × 2 with one distinct value per pixel (stored in the red channel):
    //   1 2 3
    //   4 5 6
    Picture p = Picture::blank(3, 2);
    for (int i = 0; i < 6; ++i) p.rgba[std::size_t(i) * 4] = std::uint8_t(i + 1);
    auto reds = [](const Picture& q) {
        std::vector<int> v;
        for (std::size_t i = 0; i < q.rgba.size(); i += 4) v.push_back(q.rgba[i]);
        return v;
    };
    const std::vector<std::vector<int>> expected = {
        {1, 2, 3, 4, 5, 6},  // 1 as stored
        {3, 2, 1, 6, 5, 4},  // 2 mirrored
        {6, 5, 4, 3, 2, 1},  // 3 turned 180°
        {4, 5, 6, 1, 2, 3},  // 4 flipped
        {1, 4, 2, 5, 3, 6},  // 5 transposed
        {4, 1, 5, 2, 6, 3},  // 6 turned 90° clockwise
        {6, 3, 5, 2, 4, 1},  // 7 transversed
        {3, 6, 2, 5, 1, 4},  // 8 turned 90° counter-clockwise
    };
    for (int o = 1; o <= 8; ++o) {
        const Picture q = orient_picture(p, o);
        EXPECT_EQ(reds(q), expected[o - 1]) << "orientation " << o;
        EXPECT_EQ(q.width, o >= 5 ? 2u : 3u);
    }
}

}  // namespace
}  // namespace varnwick
