/*
 * Drives the quick view frame by frame with a hand-set clock and a loader the tests can hold back,
 * and checks what it loads, caches, shows and drops. Each frame passes the panel and a fake window
 * to the update, which starts loader threads for the row under the cursor and for pictures near
 * it. Answers reach the cache only in a later frame, so tests wait for the threads and then draw
 * again. The gate must be released before waiting for threads it holds.
 */
#include "app/quickview/quick_view.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "../app_test_support.hpp"
#include "app/language.hpp"
#include "core/panel.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

// A loader that holds every call until released, counting the calls.
struct GatedLoader {
    // Guards open and calls, which loader threads and the test both use.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::string> calls;

    // The path is recorded before the wait, so a held call already counts. Waiting gives up the
    // mutex, which lets other loaders in to be counted too.
    QuickViewLoaded load(const std::string& path) {
        std::unique_lock lock(m);
        calls.push_back(path);
        cv.wait(lock, [&] { return open; });
        return PreviewText{Message::outside("content of " + path), Message::outside("info")};
    }
    // One way only: once open, later loads pass straight through. A test that must block again
    // needs a new gate.
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

class QuickViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        panel.location = "/pictures";
        std::vector<FileEntry> listed;
        for (int i = 0; i < 30; ++i) {
            // Row 0 shows "..", so the item at position n is number 99 + n, and every fifth
            // position is a text file: position 5 is p104.txt, position 6 is p105.png.
            const std::string name = "p" + std::to_string(100 + i) + (i % 5 == 4 ? ".txt" : ".png");
            listed.push_back(entry_from_info(name, name, "/pictures/" + name, EntryInfo{}));
        }
        if (with_disk) listed.push_back(entry_from_info("disk.d64", "disk.d64", "/pictures/disk.d64", EntryInfo{}));
        panel.entries = EntryList(std::move(listed), parent_entry("/"));
        // The entry list keeps ".." after the listed items; it shows first.
        panel.visible.assign(1, static_cast<unsigned>(panel.entries.size() - 1));
        for (std::size_t i = 0; i + 1 < panel.entries.size(); ++i) panel.visible.push_back(static_cast<unsigned>(i));
        state = quick_view_state_new(RepaintNotifier{}, 1);
        // Time stands still unless a test moves now, so waits can be checked to the millisecond.
        state->clock = [this] { return now; };
        // Loader threads are detached and may outlive the test: they hold
        // only what they share, never the fixture.
        state->loader = [gate = gate](const std::string& path, const CancelFlag&) { return gate->load(path); };
    }
    void TearDown() override {
        // The order matters: held threads would never finish without the release, and wait_idle
        // reads the state, so the reset comes last.
        gate->release();
        wait_idle();
        state.reset();
    }

    void frame() { quick_view_update(*state, panel, window); }
    // Gives up after about two seconds without failing; the checks after it then show the problem.
    void wait_idle() {
        for (int i = 0; i < 400 && state && state->running->load() > 0; ++i) std::this_thread::sleep_for(5ms);
    }
    // Frames until every started load has answered.
    void settle() {
        frame();
        wait_idle();
        // Finished threads alone do not empty the list of loads; it takes frames to collect their
        // answers.
        for (int i = 0; i < 200 && !state->loads.empty(); ++i) {
            frame();
            std::this_thread::sleep_for(2ms);
        }
    }
    std::size_t gate_calls() {
        std::lock_guard lock(gate->m);
        return gate->calls.size();
    }
    QuickViewKey key(std::size_t pos) const { return QuickViewKey{panel.entries[panel.visible[pos]].os_name, {}}; }
    // True from the start of a load until it is collected or cancelled; a cached row is not
    // loading.
    bool loading(std::size_t pos) const {
        return std::any_of(state->loads.begin(), state->loads.end(),
                           [&](const QuickViewLoad& l) { return l.key == key(pos); });
    }

    Panel panel;
    bool with_disk = false;
    std::unique_ptr<QuickViewState> state;
    std::shared_ptr<GatedLoader> gate = std::make_shared<GatedLoader>();
    test::FakeWindow window;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(QuickViewTest, ParentRowHasNoCurrentEntryAndLoadsNothing) {
    panel.cursor = 0;
    frame();
    EXPECT_FALSE(state->current);
    EXPECT_TRUE(state->loads.empty());
}

TEST_F(QuickViewTest, RequestThenOneLookAheadPerFrameAndNeverMoreThanThreeLoaders) {
    panel.cursor = 6;  // p105.png; p104.txt and p103.png before it, p106.png after
    frame();
    EXPECT_TRUE(loading(6));
    EXPECT_TRUE(loading(7));   // the next picture first
    EXPECT_FALSE(loading(4));  // the previous one on a later frame
    frame();
    EXPECT_TRUE(loading(4));
    EXPECT_EQ(state->running->load(), 3u);
    // The running count is already three, but a thread may not have entered the loader yet.
    // Without this wait the count of calls below would depend on timing.
    for (int i = 0; i < 400 && gate_calls() < 3; ++i) std::this_thread::sleep_for(5ms);

    // Moving on cancels what is no longer wanted, but its threads still run:
    // nothing new starts until one of them has finished.
    panel.cursor = 20;
    // A full second rules out the wait for a resting cursor, so only the limit of three threads
    // can hold back row 20.
    now += 1s;
    frame();
    EXPECT_TRUE(state->loads.empty());
    EXPECT_EQ(gate_calls(), 3u);
    EXPECT_EQ(state->running->load(), 3u);

    gate->release();
    wait_idle();
    frame();
    EXPECT_TRUE(loading(20));
    settle();
    ASSERT_NE(quick_view_cached(*state, key(20)), nullptr);
    // The cancelled loads sent nothing into the cache.
    EXPECT_EQ(quick_view_cached(*state, key(6)), nullptr);
}

TEST_F(QuickViewTest, WhileLoadsRunANewItemWaitsForTheCursorToRest) {
    panel.cursor = 4;  // p103.png; the text file p104.txt follows
    frame();
    ASSERT_TRUE(loading(4));
    panel.cursor = 5;
    now += 10ms;
    window.repaint_delays.clear();
    frame();
    EXPECT_FALSE(loading(5));
    ASSERT_FALSE(window.repaint_delays.empty());
    // An item waits 100 ms: after 10 ms the view asks for a repaint in the remaining 90. At 70 ms
    // nothing has started, at 100 ms the load begins.
    EXPECT_NEAR(window.repaint_delays.back(), 0.090, 0.001);
    now += 60ms;
    frame();
    EXPECT_FALSE(loading(5));
    now += 30ms;
    frame();
    EXPECT_TRUE(loading(5));
}

TEST_F(QuickViewTest, CacheKeepsTwelveNewestAndAPathOnlyOnce) {
    gate->release();
    // Fourteen visits overfill the cache, so the first item must be gone. Stepping the clock and
    // settling each time keeps the visits strictly in order.
    for (std::size_t pos = 1; pos <= 14; ++pos) {
        panel.cursor = pos;
        now += 1s;
        settle();
    }
    EXPECT_LE(state->cache.size(), kQuickViewCacheSize);
    EXPECT_NE(quick_view_cached(*state, key(14)), nullptr);
    EXPECT_EQ(quick_view_cached(*state, key(1)), nullptr);
    // Back to a cached item: shown at once, no new load.
    const auto calls = gate->calls.size();
    panel.cursor = 13;
    frame();
    EXPECT_EQ(gate->calls.size(), calls);
    EXPECT_EQ(state->displayed, key(13));
    for (const auto& e : state->cache)
        EXPECT_EQ(std::count_if(state->cache.begin(), state->cache.end(),
                                [&](const QuickViewCacheEntry& o) { return o.key.path == e.key.path; }),
                  1);
}

TEST_F(QuickViewTest, LongTextIsCutOnACharacterBoundaryButADiskDirectoryIsNot) {
    with_disk = true;
    gate->release();
    // The fixture was already set up before with_disk changed, so the list and state are built
    // again. This also resets the loader, which is why the test's own loader is set afterwards.
    SetUp();
    // The letter takes two bytes, the 65,536th and the 65,537th. A cut after 65,536 bytes would
    // split it, so the shortened text must end at 65,535.
    const std::string long_text = std::string(65'535, 'a') + "ж" + std::string(100, 'b');
    state->loader = [long_text](const std::string&, const CancelFlag&) -> QuickViewLoaded {
        return PreviewText{Message::outside(long_text), Message::outside("info")};
    };
    // Position 5 is a text file and the last row is the disk image. The disk image comes last, so
    // it is still the current item when the loop ends.
    for (std::size_t pos : {std::size_t{5}, panel.visible.size() - 1}) {
        panel.cursor = pos;
        now += 1s;
        settle();
    }
    const auto* text = quick_view_cached(*state, state->current ? *state->current : QuickViewKey{});
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::get<std::string>(text->content).size(), long_text.size());
    const auto* cut = quick_view_cached(*state, key(5));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(std::get<std::string>(cut->content), std::string(65'535, 'a'));
}

TEST_F(QuickViewTest, InvalidationDropsCacheEntriesOrReplacesTheStateWhileLoadingInside) {
    gate->release();
    panel.cursor = 1;
    settle();
    ASSERT_NE(quick_view_cached(*state, key(1)), nullptr);
    // Nothing is loading here, so invalidating keeps the state object: another folder's path
    // leaves the entry alone, its own folder's path drops it.
    quick_view_invalidate(state, "/elsewhere");
    EXPECT_NE(quick_view_cached(*state, key(1)), nullptr);
    quick_view_invalidate(state, "/pictures");
    EXPECT_EQ(quick_view_cached(*state, key(1)), nullptr);

    // The fixture's gate is already open and cannot close, so a second one keeps this load
    // running. The lambda shares ownership because the thread may outlive the test.
    auto blocked = std::make_shared<GatedLoader>();
    state->loader = [blocked](const std::string& path, const CancelFlag&) { return blocked->load(path); };
    panel.cursor = 2;
    frame();
    ASSERT_FALSE(state->loads.empty());
    // Copied because the load it belongs to goes away with the replaced state; the copy still sees
    // the cancellation.
    const CancelFlag flag = state->loads.front().cancel;
    const QuickViewState* before = state.get();
    quick_view_invalidate(state, "/pictures");
    EXPECT_NE(state.get(), before);
    EXPECT_TRUE(flag.is_cancelled());
    EXPECT_TRUE(state->loads.empty());
    // TearDown releases only the fixture's gate, so this thread would otherwise wait forever.
    blocked->release();
}

}  // namespace
}  // namespace varnwick
