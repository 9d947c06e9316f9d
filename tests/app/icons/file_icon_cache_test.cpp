#include "app/icons/file_icon_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "app/icons/textures.hpp"

namespace varnwick {
namespace {

// Counts the textures made and freed instead of touching GL.
class CountingTextures {
public:
    CountingTextures() {
        set_texture_backend(
            TextureBackend{[this](const std::uint8_t*, unsigned) {
                               return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++made));
                           },
                           [this](ImTextureID t) { freed.insert(reinterpret_cast<std::uintptr_t>(t)); }});
    }
    ~CountingTextures() { set_texture_backend({}); }
    std::uintptr_t made = 0;
    std::set<std::uintptr_t> freed;
};

// A lookup that answers every key with a 1 × 1 picture, once the gate is open.
struct GatedLookup {
    std::mutex m;
    std::condition_variable cv;
    bool open = true;
    std::atomic<int> calls{0};
    FileIconLookup fn() {
        return [this](const FileIconKey& key) -> std::optional<IconPicture> {
            std::unique_lock lk(m);
            cv.wait(lk, [this] { return open; });
            ++calls;
            if (key.text == "none") return std::nullopt;
            return IconPicture{1, {1, 2, 3, 4}};
        };
    }
    void set(bool o) {
        {
            std::lock_guard lk(m);
            open = o;
        }
        cv.notify_all();
    }
};

FileIconKey type_key(int i) { return {FileIconKey::Kind::Type, "ext" + std::to_string(i)}; }

// Lets the worker answer everything asked so far.
void settle(FileIconCache& cache) {
    for (int i = 0; i < 5000 && cache.pending() > 0; ++i) {
        cache.frame_start();
        if (cache.pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(FileIconCache, KeysShareTypesAndSeparateSelfIconedFiles) {
    FileEntry report, notes, folder, bare, launcher;
    report.extension = notes.extension = "txt";
    report.os_name = "/d/report.TXT";
    notes.os_name = "/d/notes.txt";
    folder.is_dir = true;
    bare.os_name = "/d/README";
    launcher.extension = "desktop";
    launcher.os_name = "/d/app.desktop";
    EXPECT_EQ(file_icon_key(report), file_icon_key(notes));
    EXPECT_EQ(file_icon_key(folder).kind, FileIconKey::Kind::Folder);
    EXPECT_EQ(file_icon_key(bare), (FileIconKey{FileIconKey::Kind::File, "/d/README"}));
    EXPECT_EQ(file_icon_key(launcher), (FileIconKey{FileIconKey::Kind::File, "/d/app.desktop"}));
}

TEST(FileIconCache, AtMostPendingRequestsAndOneRequestPerKey) {
    CountingTextures textures;
    GatedLookup lookup;
    lookup.set(false);
    FileIconCache cache(lookup.fn(), RepaintNotifier());
    for (int frame = 0; frame < 3; ++frame)
        for (int i = 0; i < 200; ++i) EXPECT_EQ(cache.get(type_key(i)), nullptr);
    EXPECT_EQ(cache.pending(), FileIconCache::kMaxPending);
    lookup.set(true);
    settle(cache);
    EXPECT_EQ(lookup.calls.load(), 128);
    EXPECT_EQ(cache.stored(), 128u);
    EXPECT_NE(cache.get(type_key(0)), nullptr);
    // The ones refused earlier are asked for in a later frame.
    EXPECT_EQ(cache.get(type_key(150)), nullptr);
    EXPECT_EQ(cache.pending(), 1u);

    // A key without an icon is stored as such and not asked for again.
    cache.get({FileIconKey::Kind::Type, "none"});
    settle(cache);
    const int calls = lookup.calls.load();
    EXPECT_EQ(cache.get({FileIconKey::Kind::Type, "none"}), nullptr);
    EXPECT_EQ(cache.pending(), 0u);
    EXPECT_EQ(lookup.calls.load(), calls);
}

TEST(FileIconCache, EvictsTheOldestAndFreesItOnlyAfterTheFrame) {
    CountingTextures textures;
    GatedLookup lookup;
    FileIconCache cache(lookup.fn(), RepaintNotifier());
    int asked = 0;
    while (asked < static_cast<int>(FileIconCache::kMaxIcons)) {
        for (int i = 0; i < 100 && asked < static_cast<int>(FileIconCache::kMaxIcons); ++i)
            cache.get(type_key(asked++));
        settle(cache);
    }
    ASSERT_EQ(cache.stored(), FileIconCache::kMaxIcons);
    const ImTextureID first = cache.get(type_key(0));
    ASSERT_NE(first, nullptr);

    // The 2049th icon arrives in a frame's start: the first stored one leaves
    // the map at once, but its texture may still be drawn by that frame.
    cache.get(type_key(5000));
    for (int i = 0; i < 5000 && lookup.calls.load() < 2049; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cache.frame_start();
    EXPECT_EQ(cache.stored(), FileIconCache::kMaxIcons);
    EXPECT_TRUE(textures.freed.empty());
    EXPECT_EQ(cache.get(type_key(0)), nullptr);  // asked for again
    EXPECT_NE(cache.get(type_key(1)), nullptr);
    cache.frame_start();
    EXPECT_EQ(textures.freed, (std::set<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(first)}));
}

}  // namespace
}  // namespace varnwick
