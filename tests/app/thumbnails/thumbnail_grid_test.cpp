// The thumbnail grid in the program's own frames: switched on by its
// command, the visible image files load one by one into the cache, other
// files are never asked for, and switching back keeps what was loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_panes.hpp"
#include "app/app_test_support.hpp"
#include "app/menus_harness.hpp"
#include "app/thumbnails/thumbnail_cache.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

class ThumbnailGrid : public ::testing::Test, public test::HeadlessAppDriver {
protected:
    test::TempFolder scratch{"thumbgrid"};
    std::string dir = scratch.path();

    void TearDown() override { app.reset(); }

    // Frames, as the window gets them, until no load runs and `done` holds.
    template <class Done>
    bool frames_while_loading(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            frames(1);
            ThumbnailCache* cache = frame_thumbnails();
            if (cache != nullptr && !cache->loading() && done(*cache)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// A 1 × 1 PNG (a grey pixel), written by hand.
constexpr unsigned char kGreyPixelPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81,
    0x77, 0xCD, 0x72, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST_F(ThumbnailGrid, VisibleImageFilesLoadAndOtherFilesStayIcons) {
    const char* pictures[] = {"a.png", "Ёж.png", "日本.PNG", "🌅.png", "b.gif"};
    for (const char* name : pictures)
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(kGreyPixelPng), sizeof kGreyPixelPng);
    std::ofstream(dir + "/notes.txt") << "text";
    std::ofstream(dir + "/song.mp3") << "not a picture either";
    std::ofstream(dir + "/words.jpg") << "a text named like a picture";
    std::filesystem::create_directory(dir + "/folder.png");
    app = test::make_test_app(dir);

    frames(3);
    ThumbnailCache* cache = frame_thumbnails();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->entries(), 0u) << "the list view asks for no thumbnails";
    EXPECT_FALSE(cache->loading());

    command(CommandId::ToggleThumbnails);
    ASSERT_TRUE(active_tab(*app).tiles_view);
    // The five pictures (the bytes decide, so a PNG named .gif is one) and the text named .jpg.
    ASSERT_TRUE(frames_while_loading([](const ThumbnailCache& c) { return c.entries() == 6; }))
        << cache->entries() << " entries";
    const Panel& tab = active_tab(*app);
    int pictures_shown = 0;
    for (const FileEntry& e : tab.entries) {
        const ThumbnailKey key{e.os_name, e.size, e.modified};
        const bool asked = !e.is_dir && e.extension != "txt" && e.extension != "mp3";
        EXPECT_EQ(cache->holds(key), asked) << e.name;
        if (asked && e.extension != "jpg") pictures_shown += cache->lookup(key) != nullptr;
    }
    EXPECT_EQ(pictures_shown, 5);

    // Back to the list and to the grid again: nothing is loaded twice.
    command(CommandId::ToggleThumbnails);
    command(CommandId::ToggleThumbnails);
    frames(5);
    EXPECT_FALSE(cache->loading());
    EXPECT_EQ(cache->entries(), 6u);
}

// The keys as the window delivers them: Ctrl+Shift+T switches to the grid,
// and the arrows move through it as it is laid out in the pane: across by one
// tile, down and up by a row of tiles, Home and End to the ends.
TEST(ThumbnailGridKeys, ArrowKeysMoveAcrossTilesAndDownByRows) {
    test::TempFolder folder{"thumbkeys"};
    for (int i = 0; i < 40; ++i) std::ofstream(folder.path() + "/n" + std::to_string(100 + i) + ".txt") << i;
    testing::AppDriver driver(test::make_test_app(folder.path()));
    driver.frames(2);
    driver.key(Key::T, Modifiers{.ctrl = true, .shift = true, .command = true});
    const Panel& tab = active_tab(driver.app());
    ASSERT_TRUE(tab.tiles_view);
    const std::size_t per_row = tab.tiles_per_row;
    ASSERT_GT(per_row, 1u);
    const std::size_t last = tab.visible.size() - 1;  // 40 files after ".."
    ASSERT_EQ(last, 40u);

    struct Step {
        Key key;
        std::size_t cursor;
    };
    const Step steps[] = {
        {Key::Right, 1},           {Key::Down, 1 + per_row}, {Key::Down, 1 + 2 * per_row},
        {Key::Left, 2 * per_row},  {Key::Up, per_row},       {Key::End, last},
        {Key::Down, last},  // no row below the last
        {Key::Up, last - per_row}, {Key::Home, 0},           {Key::Up, 0},
    };
    for (const Step& step : steps) {
        driver.key(step.key);
        EXPECT_EQ(tab.cursor, step.cursor) << "after key " << static_cast<int>(step.key);
    }
}

}  // namespace
}  // namespace varnwick
