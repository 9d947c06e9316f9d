// The thumbnail grid's cache as the rows use it: one load in flight, the
// most recently used 128 kept, textures freed a frame after their eviction,
// and where a picture lands in its cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/thumbnails/thumbnail_cache.hpp"
#include "app/thumbnails/thumbnail_show.hpp"
#include "app/viewers/texture_store.hpp"

namespace varnwick {
namespace {

// Loads the test answers by hand: every started path and its reply end.
struct ScriptedThumbnailLoads {
    std::vector<std::string> started;
    std::vector<Sender<ThumbnailMessage>> replies;
    bool refuse = false;

    ThumbnailStarter starter() {
        return [this](const std::string& path, Sender<ThumbnailMessage> reply) {
            if (refuse) return false;
            started.push_back(path);
            replies.push_back(std::move(reply));
            return true;
        };
    }
    void answer(std::optional<Picture> picture) {
        replies.back().send(std::move(picture));
        replies.back().reset();
    }
    // The worker thread ends without sending (it crashed).
    void vanish() { replies.back().reset(); }
};

ThumbnailKey thumb_key(int i, std::uint64_t size = 1000, OptFileTime modified = FileTime{7}) {
    return ThumbnailKey{"/pics/p" + std::to_string(i) + ".jpg", size, modified};
}

TEST(ThumbnailCache, LoadsOneFileAtATimeInTheOrderTheCellsAsk) {
    ScriptedThumbnailLoads loads;
    ThumbnailCache cache(loads.starter());
    // One frame: three visible cells.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.lookup(thumb_key(i)), nullptr);
    EXPECT_EQ(loads.started, std::vector<std::string>{"/pics/p0.jpg"});

    loads.answer(Picture::blank(160, 90));
    // The next frame collects the picture, then the second cell starts its load.
    cache.frame_start();
    const PictureTexture* first = cache.lookup(thumb_key(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 160u);
    EXPECT_EQ(first->height(), 90u);
    EXPECT_EQ(cache.lookup(thumb_key(1)), nullptr);
    EXPECT_EQ(cache.lookup(thumb_key(2)), nullptr);
    EXPECT_EQ(loads.started, (std::vector<std::string>{"/pics/p0.jpg", "/pics/p1.jpg"}));
}

TEST(ThumbnailCache, KeepsTheMostRecentlyUsed128) {
    ScriptedThumbnailLoads loads;
    ThumbnailCache cache(loads.starter());
    // Scrolling through 200 pictures, each shown once it arrived.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(cache.lookup(thumb_key(i)), nullptr);
        loads.answer(Picture::blank(16, 16));
        cache.frame_start();
        ASSERT_NE(cache.lookup(thumb_key(i)), nullptr) << i;
    }
    EXPECT_EQ(cache.entries(), ThumbnailCache::kMaxEntries);
    EXPECT_FALSE(cache.holds(thumb_key(71)));
    EXPECT_TRUE(cache.holds(thumb_key(72)));
    EXPECT_TRUE(cache.holds(thumb_key(199)));

    // Showing the oldest again makes it the newest: the next one out is 73.
    ASSERT_NE(cache.lookup(thumb_key(72)), nullptr);
    ASSERT_EQ(cache.lookup(thumb_key(500)), nullptr);
    loads.answer(Picture::blank(16, 16));
    ASSERT_NE(cache.lookup(thumb_key(500)), nullptr);
    EXPECT_TRUE(cache.holds(thumb_key(72)));
    EXPECT_FALSE(cache.holds(thumb_key(73)));

    // Scrolling back to the first pictures loads them again.
    const std::size_t before = loads.started.size();
    EXPECT_EQ(cache.lookup(thumb_key(0)), nullptr);
    ASSERT_EQ(loads.started.size(), before + 1);
    EXPECT_EQ(loads.started.back(), "/pics/p0.jpg");
}

TEST(ThumbnailCache, AnEvictedTextureLivesUntilTheNextFrameStarts) {
    ScriptedThumbnailLoads loads;
    ThumbnailCache cache(loads.starter());
    for (int i = 0; i < static_cast<int>(ThumbnailCache::kMaxEntries); ++i) {
        cache.lookup(thumb_key(i));
        loads.answer(Picture::blank(8, 8));
        cache.lookup(thumb_key(i));
    }
    cache.frame_start();
    const int alive = live_picture_textures();

    // Mid-frame: the oldest texture may already be in this frame's draw list.
    cache.lookup(thumb_key(1000));
    loads.answer(Picture::blank(8, 8));
    ASSERT_NE(cache.lookup(thumb_key(1000)), nullptr);
    EXPECT_FALSE(cache.holds(thumb_key(0)));
    EXPECT_EQ(cache.retired(), 1u);
    EXPECT_EQ(live_picture_textures(), alive + 1);

    // That frame has been rendered: the next one frees it.
    cache.frame_start();
    EXPECT_EQ(cache.retired(), 0u);
    EXPECT_EQ(live_picture_textures(), alive);
}

TEST(ThumbnailCache, AnotherVersionOfAFileIsAnotherPicture) {
    struct Case {
        const char* what;
        ThumbnailKey asked;
        bool same;
    };
    const Case cases[] = {
        {"same file", thumb_key(1), true},
        {"trailing separator", ThumbnailKey{"/pics/p1.jpg/", 1000, FileTime{7}}, true},
        {"doubled separator", ThumbnailKey{"/pics//p1.jpg", 1000, FileTime{7}}, true},
        {"touched", thumb_key(1, 1000, FileTime{8}), false},
        {"time unknown now", thumb_key(1, 1000, std::nullopt), false},
        {"grew", thumb_key(1, 1001), false},
        {"other name", thumb_key(2), false},
        {"other case", ThumbnailKey{"/pics/P1.jpg", 1000, FileTime{7}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedThumbnailLoads loads;
        ThumbnailCache cache(loads.starter());
        cache.lookup(thumb_key(1));
        loads.answer(Picture::blank(4, 4));
        ASSERT_NE(cache.lookup(thumb_key(1)), nullptr);
        // A new version shows the icon until its own picture arrives.
        EXPECT_EQ(cache.lookup(c.asked) != nullptr, c.same);
        EXPECT_EQ(loads.started.size(), c.same ? 1u : 2u);
    }
}

TEST(ThumbnailCache, AFileThatGaveNoPictureIsNotLoadedAgain) {
    ScriptedThumbnailLoads loads;
    ThumbnailCache cache(loads.starter());
    cache.lookup(thumb_key(3));
    loads.answer(std::nullopt);
    for (int frame = 0; frame < 5; ++frame) {
        cache.frame_start();
        EXPECT_EQ(cache.lookup(thumb_key(3)), nullptr);
    }
    EXPECT_EQ(loads.started.size(), 1u);
    EXPECT_TRUE(cache.holds(thumb_key(3)));
    EXPECT_FALSE(cache.loading());
}

TEST(ThumbnailCache, ALoadThatEndsWithoutAnswerIsAskedForAgain) {
    ScriptedThumbnailLoads loads;
    ThumbnailCache cache(loads.starter());
    cache.lookup(thumb_key(4));
    loads.vanish();
    cache.frame_start();
    EXPECT_EQ(cache.lookup(thumb_key(4)), nullptr);
    EXPECT_EQ(loads.started, (std::vector<std::string>{"/pics/p4.jpg", "/pics/p4.jpg"}));
    EXPECT_EQ(cache.entries(), 0u);
    loads.answer(Picture::blank(2, 2));
    EXPECT_NE(cache.lookup(thumb_key(4)), nullptr);
}

TEST(ThumbnailCache, AThreadThatCannotStartIsTriedInALaterFrame) {
    ScriptedThumbnailLoads loads;
    loads.refuse = true;
    ThumbnailCache cache(loads.starter());
    EXPECT_EQ(cache.lookup(thumb_key(5)), nullptr);
    EXPECT_FALSE(cache.loading());
    loads.refuse = false;
    cache.frame_start();
    EXPECT_EQ(cache.lookup(thumb_key(5)), nullptr);
    EXPECT_TRUE(cache.loading());
    EXPECT_EQ(loads.started, std::vector<std::string>{"/pics/p5.jpg"});
}

TEST(ThumbnailPaint, ThePictureFillsItsCellKeepingItsShapeOnWholePixels) {
    struct Case {
        std::uint32_t width, height;
        ImRect box;
        float pixels_per_point;
        ImRect expected;
    };
    const Case cases[] = {
        // Wide pictures in a 64-point cell: full width, centred vertically.
        {100, 50, ImRect(10, 20, 74, 84), 1.0f, ImRect(10, 36, 74, 68)},
        {160, 90, ImRect(10, 20, 74, 84), 1.0f, ImRect(10, 34, 74, 70)},
        // A small picture is enlarged; a tall one is centred across.
        {10, 10, ImRect(0, 0, 64, 64), 1.0f, ImRect(0, 0, 64, 64)},
        {50, 100, ImRect(0, 4, 110, 100), 1.0f, ImRect(31, 4, 79, 100)},
        // Edges land on physical pixels at 1.5 pixels a point: 65 → 97.5 → 98 pixels,
        // 14.22 → 21 and 50.78 → 76.
        {160, 90, ImRect(0, 0, 65, 65), 1.5f, ImRect(0, 21 / 1.5f, 98 / 1.5f, 76 / 1.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const ImRect r = thumbnail_paint_rect(c.box, c.width, c.height, c.pixels_per_point);
        EXPECT_FLOAT_EQ(r.Min.x, c.expected.Min.x);
        EXPECT_FLOAT_EQ(r.Min.y, c.expected.Min.y);
        EXPECT_FLOAT_EQ(r.Max.x, c.expected.Max.x);
        EXPECT_FLOAT_EQ(r.Max.y, c.expected.Max.y);
    }
}

}  // namespace
}  // namespace varnwick
