/*
 * Runs folder size computations against a fake provider, first through the bare functions and then
 * through a panel. A start hands the paths to background work, and repeated takes or polls collect
 * the answers until nothing is running. Where a test must look at the state in between, it closes
 * the provider's size gate before the start and opens it again afterwards.
 */
#include "core/folder_sizes.hpp"

#include <gtest/gtest.h>

#include "core/panel.hpp"
#include "panel_fake_provider.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;

// Two folders of known size and the services to reach them; fs and services.provider are the same
// object, so a test can hold or break the provider after the start.
struct Sizes {
    std::shared_ptr<FakeProvider> fs = std::make_shared<FakeProvider>();
    PanelServices services;
    FolderSizes sizes;
    Sizes() {
        services.provider = fs;
        fs->set_folder_size("/a", {100, 0});
        fs->set_folder_size("/b", {200, 2});
    }
    // Takes until the computation is over.
    std::vector<FolderSizeResult> take_all() {
        std::vector<FolderSizeResult> all;
        // The bound of 500 rounds of 2 ms turns a computation that never ends into a failed check
        // below instead of a hang.
        for (int i = 0; i < 500 && sizes.running(); ++i) {
            auto got = folder_sizes_take(sizes);
            all.insert(all.end(), got.begin(), got.end());
            std::this_thread::sleep_for(2ms);
        }
        EXPECT_FALSE(sizes.running());
        return all;
    }
};

TEST(FolderSizes, ResultsArriveInOrderAndAreCached) {
    Sizes s;
    folder_sizes_start(s.sizes, {"/a", "/b"}, s.services);
    auto got = s.take_all();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].os_name, "/a");
    EXPECT_EQ(got[1].size, (FolderSize{200, 2}));
    EXPECT_EQ(s.sizes.cache.at("/a").bytes, 100u);
}

TEST(FolderSizes, FolderAskedTwiceKeepsWaitingForItsSecondAnswer) {
    Sizes s;
    // With the gate closed no answer can arrive before pending is read, so the count of 2 does not
    // depend on timing. Pending counts requests per path: one answer for "/a" must not end the
    // wait for the other.
    s.fs->size_gate.close();
    folder_sizes_start(s.sizes, {"/a", "/a"}, s.services);
    EXPECT_EQ(s.sizes.pending.at("/a"), 2u);
    s.fs->size_gate.open();
    auto got = s.take_all();
    EXPECT_EQ(got.size(), 2u);
}

TEST(FolderSizes, EmptyStartCancelsButKeepsCacheAndRestartForgetsOldSize) {
    Sizes s;
    folder_sizes_start(s.sizes, {"/a"}, s.services);
    s.take_all();
    s.fs->size_gate.close();
    folder_sizes_start(s.sizes, {"/b"}, s.services);
    // The copy shares its flag with the running computation, so the cancel can still be seen after
    // the next start has changed s.sizes.
    CancelFlag running = s.sizes.cancel;
    folder_sizes_start(s.sizes, {}, s.services);
    EXPECT_TRUE(running.is_cancelled());
    EXPECT_FALSE(s.sizes.running());
    EXPECT_TRUE(s.sizes.cache.count("/a"));
    // Asking for "/a" again drops its cached size at once. The gate is still closed, so no new
    // answer can put it back before the check.
    folder_sizes_start(s.sizes, {"/a"}, s.services);
    EXPECT_FALSE(s.sizes.cache.count("/a"));
    s.fs->size_gate.open();
    s.take_all();
    EXPECT_TRUE(s.sizes.cache.count("/a"));
    folder_sizes_reset(s.sizes);
    EXPECT_TRUE(s.sizes.cache.empty());
}

// A worker that throws sends no answers for the folders it was given. The wait must still end and
// pending be emptied, or the sizes would count as running for good.
TEST(FolderSizes, WorkerThatDiesEndsTheWait) {
    Sizes s;
    s.fs->throw_in_size = true;
    folder_sizes_start(s.sizes, {"/a", "/b"}, s.services);
    EXPECT_TRUE(s.take_all().empty());
    EXPECT_TRUE(s.sizes.pending.empty());
}

TEST(FolderSizesInPanel, SizesShowSurviveRefreshAndVanishOnNavigation) {
    auto fs = std::make_shared<FakeProvider>();
    fs->add("/d", {"p", true});
    fs->add("/d", {"q", true});
    fs->add("/d", {"f", false, 7});
    fs->set_folder_size("/d/p", {500, 0});
    fs->set_folder_size("/d/q", {50, 0});
    PanelServices services;
    services.provider = fs;
    Panel panel = panel_new("/d", false, services);
    panel.sort_key = SortKey::Size;
    // The count returned is of folders to compute: p and q, but not the file f.
    EXPECT_EQ(panel_start_folder_sizes(panel, true), 2u);
    for (int i = 0; i < 500 && panel.folder_sizes.running(); ++i) {
        panel_poll(panel, false);
        std::this_thread::sleep_for(2ms);
    }
    auto size_of = [&](const std::string& os) {
        for (auto& e : panel.entries)
            if (e.os_name == os) return e.size;
        // A missing entry gives the largest value, so it cannot be mistaken for a folder whose
        // size is 0.
        return std::uint64_t(-1);
    };
    EXPECT_EQ(size_of("/d/p"), 500u);
    EXPECT_EQ(panel.entries[panel.visible[1]].os_name, "/d/q");  // re-sorted by size

    panel_refresh(panel);
    // The refresh lists the folder anew in the background; the check waits for that listing, since
    // the computed 500 bytes have to be carried over to the new entries.
    for (int i = 0; i < 500 && panel.listing; ++i) panel_take_listing(panel, 10ms);
    EXPECT_EQ(size_of("/d/p"), 500u);

    ASSERT_EQ(panel_navigate(panel, "/d/p", true), std::nullopt);
    ASSERT_EQ(panel_navigate(panel, "/d", true), std::nullopt);
    for (int i = 0; i < 500 && panel.listing; ++i) panel_take_listing(panel, 10ms);
    // Going into "/d/p" and back forgets the sizes: the entry is there again, with 0 instead of
    // 500.
    EXPECT_EQ(size_of("/d/p"), 0u);

    // Only the selected folders, or the one under the cursor.
    panel_focus_name(panel, "f");
    EXPECT_EQ(panel_start_folder_sizes(panel, false), 0u);
    panel_focus_name(panel, "q");
    EXPECT_EQ(panel_start_folder_sizes(panel, false), 1u);
}

}  // namespace
}  // namespace varnwick
