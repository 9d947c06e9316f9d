/*
 * Changes real folders and checks that a watch calls its handler, or stays silent once dropped. A
 * Counter supplies the handler, tallies its calls under a lock and wakes the waiting test. Tests
 * that expect news note the tally, make a change and wait for it to grow. Tests that expect
 * silence pause for a moment and check that it is still zero. The counter must outlive its watch,
 * because the handler points back to it.
 */
#include "platform/folder_watch.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "local_fs_temp_tree.hpp"

namespace varnwick::platform {
namespace {

using namespace std::chrono_literals;
using varnwick::testing::TempTree;

// Counts handler calls and lets a test wait for the next one.
struct Counter {
    // Guards the tally: the handler runs while the test thread is blocked in wait_above, so the
    // two are on different threads.
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;

    // The function keeps a pointer to this object. The tests declare the counter before the watch,
    // so that the watch is destroyed first.
    std::function<void()> handler() {
        return [this] {
            std::lock_guard lk(m);
            ++calls;
            cv.notify_all();
        };
    }
    // Waits for the total to pass n, not for the next wake-up, so a call that came before the wait
    // still counts. False means the time ran out.
    bool wait_above(int n, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lk(m);
        return cv.wait_for(lk, limit, [&] { return calls > n; });
    }
    int count() {
        std::lock_guard lk(m);
        return calls;
    }
};

TEST(FolderWatch, ReportsCreateRenameAndDeleteInTheFolder) {
    TempTree t;
    Counter c;
    auto w = watch_folder(t.root(), c.handler());
    ASSERT_NE(w, nullptr);
    std::string f = t.file("new");
    EXPECT_TRUE(c.wait_above(0));
    // The tally is read anew before each change, since one change may cause more than one call.
    int n = c.count();
    ASSERT_EQ(::rename(f.c_str(), t.path("renamed").c_str()), 0);
    EXPECT_TRUE(c.wait_above(n));
    n = c.count();
    ASSERT_EQ(::unlink(t.path("renamed").c_str()), 0);
    EXPECT_TRUE(c.wait_above(n));
}

TEST(FolderWatch, TwoWatchesOfOneFolderAreIndependent) {
    TempTree t;
    Counter a, b;
    auto wa = watch_folder(t.root(), a.handler());
    auto wb = watch_folder(t.root(), b.handler());
    ASSERT_TRUE(wa && wb);
    wa.reset();  // dropping one must not stop the other
    t.file("x");
    EXPECT_TRUE(b.wait_above(0));
    // The other watch has already reported the file, so the event did go out. The pause leaves
    // time for a stray call to the dropped one.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(a.count(), 0);
}

TEST(FolderWatch, DroppedWatchStopsDelivering) {
    TempTree t;
    Counter c;
    auto w = watch_folder(t.root(), c.handler());
    ASSERT_NE(w, nullptr);
    w.reset();
    t.file("x");
    // Silence gives nothing to wait for, so a fixed pause has to do.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(c.count(), 0);
}

TEST(FolderWatch, NothingForMissingPathsAndFiles) {
    TempTree t;
    Counter c;
    // A path that cannot be watched gives a null watch, so callers must check the result before
    // relying on it.
    EXPECT_EQ(watch_folder(t.path("missing"), c.handler()), nullptr);
    EXPECT_EQ(watch_folder(t.file("plain"), c.handler()), nullptr);
    EXPECT_EQ(watch_folder("", c.handler()), nullptr);
}

TEST(FolderWatch, RemovingTheWatchedFolderIsReported) {
    TempTree t;
    std::string d = t.dir("d");
    Counter c;
    auto w = watch_folder(d, c.handler());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(::rmdir(d.c_str()), 0);
    // The folder's own removal must reach the handler, not just changes inside it.
    EXPECT_TRUE(c.wait_above(0));
    w.reset();  // harmless after the kernel dropped the watch
}

TEST(FolderWatch, AFolderReplacedUnderItsPathIsWatchedOn) {
    TempTree t;
    const std::string watched = t.dir("build");
    const std::string fresh = t.dir("build.new");
    Counter c;
    auto w = watch_folder(watched, c.handler());
    ASSERT_NE(w, nullptr);
    // The old folder goes away (its watch ends) while a new one takes its path.
    ASSERT_EQ(::rename(fresh.c_str(), watched.c_str()), 0);
    // Needs two calls. Both are awaited before the next file is made, so neither is mistaken for
    // news from the new folder.
    EXPECT_TRUE(c.wait_above(1));  // deleted, then dropped by the kernel
    const int n = c.count();
    t.file("build/made-later");
    // The path is the same but the folder behind it is another one. A watch still tied to the
    // removed folder would stay silent here.
    EXPECT_TRUE(c.wait_above(n));
    w.reset();
}

}  // namespace
}  // namespace varnwick::platform
