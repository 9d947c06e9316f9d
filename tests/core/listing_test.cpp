/*
 * Covers reading a folder or a list of paths, first by a direct call and then on a background
 * thread that sends its result through a channel and asks for a repaint. Panels build on the
 * background form: they hold a running listing, cancel it when they go away and pace their
 * refreshes. The fake provider's gates hold a listing or a folder check at a known point, so
 * cancelling and timeouts can be tested without a race.
 */
#include "core/folder_listing.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/panel.hpp"
#include "panel_fake_provider.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeProvider;

// Builds a request for a plain folder; the sort settings keep their defaults.
ListingRequest folder(const std::string& path, bool show_hidden = false) {
    ListingRequest r;
    r.kind = ListingRequest::Folder{path};
    r.show_hidden = show_hidden;
    return r;
}

// The entry shown at `row`.
const FileEntry& shown(const ListingResult& r, std::size_t row) { return r.entries[r.order->at(row)]; }

TEST(ListingRead, SingleEntryIsNotSortedButRecordsTheOrder) {
    FakeProvider fs;
    fs.add("/one", {"only.txt", false, 3});
    ListingRequest req;
    req.kind = ListingRequest::Paths{"/one", {"/one/only.txt"}};
    req.sort_key = SortKey::Modified;
    req.sort_ascending = false;
    ListingResult r = read_location(fs, req, CancelFlag());
    // The parent entry and the file. With one real entry there is nothing to sort, yet the
    // requested key and direction must still be recorded in the result.
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.sort_key, SortKey::Modified);
    EXPECT_EQ(r.sort_ascending, std::optional<bool>(false));
    EXPECT_EQ(r.file_count, 1u);
    EXPECT_EQ(r.total_bytes, 3u);
    // A direct read leaves the elapsed time at zero.
    EXPECT_EQ(r.elapsed, std::chrono::steady_clock::duration{});
}

TEST(ListingRead, PathListOutsideItsLocationUsesWholePathsAndStopsOnCancel) {
    FakeProvider fs;
    fs.add("/a", {"f", false, 1});
    fs.add("/b", {"g", false, 2});
    ListingRequest req;
    // "/b/g" lies outside "/a", so its bare name would mislead and the whole path is shown
    // instead.
    req.kind = ListingRequest::Paths{"/a", {"/a/f", "/b/g"}};
    ListingResult r = read_location(fs, req, CancelFlag());
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_TRUE(shown(r, 0).is_parent);
    EXPECT_EQ(shown(r, 1).name, "/b/g");  // sorted by name: "/" before "f"
    EXPECT_EQ(shown(r, 1).os_name, "/b/g");
    EXPECT_EQ(shown(r, 2).name, "f");
    CancelFlag cancelled;
    cancelled.cancel();
    // Cancelled before it begins, the read picks up neither path and just the parent entry is
    // left.
    EXPECT_EQ(read_location(fs, req, cancelled).entries.size(), 1u);
}

TEST(ListingRead, FailedFolderKeepsParentAndVolume) {
    FakeProvider fs;
    ListingResult r = read_location(fs, folder("/nowhere"), CancelFlag());
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_TRUE(r.entries[0].is_parent);
    // Without an error the empty Message fails the comparison, where value() would throw.
    EXPECT_EQ(word(Language::English, r.error.value_or(Message())), "not found");
    EXPECT_EQ(r.folder_count + r.file_count, 0u);
    EXPECT_TRUE(r.volume_space.has_value());
}

TEST(ListingSpawn, CancelledListingSendsNothingAndAsksNoRepaint) {
    auto fs = std::make_shared<FakeProvider>();
    fs->add("/d", {"x", false});
    // The gate must be closed before the spawn; otherwise the listing could finish and send its
    // result before the cancel.
    fs->list_gate.close();
    // The callback shares ownership of the counter, so it stays valid for as long as some copy of
    // the notifier can call it.
    auto repaints = std::make_shared<std::atomic<int>>(0);
    RepaintNotifier repaint;
    repaint.attach([repaints] { ++*repaints; });
    RunningListing running = listing_spawn(fs, repaint, folder("/d"));
    running.cancel.cancel();
    fs->list_gate.open();
    ListingResult r;
    // Disconnected rather than a timeout shows that the thread dropped its sender without sending
    // a value.
    EXPECT_EQ(running.receiver.recv_timeout(r, 5s), RecvStatus::Disconnected);
    EXPECT_EQ(*repaints, 0);
}

TEST(ListingSpawn, ResultArrivesWithElapsedTimeAndOneRepaint) {
    auto fs = std::make_shared<FakeProvider>();
    fs->add("/d", {"x", false});
    auto repaints = std::make_shared<std::atomic<int>>(0);
    RepaintNotifier repaint;
    repaint.attach([repaints] { ++*repaints; });
    RunningListing running = listing_spawn(fs, repaint, folder("/d"));
    ListingResult r;
    ASSERT_EQ(running.receiver.recv_timeout(r, 5s), RecvStatus::Value);
    EXPECT_EQ(r.file_count, 1u);
    // The repaint follows the send; give the thread a moment to make it.
    for (int i = 0; i < 100 && *repaints == 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(*repaints, 1);
}

TEST(ListingSpawn, ClosingATabCancelsItsListingAndNoOtherTabs) {
    auto fs = std::make_shared<FakeProvider>();
    fs->add("/d", {"x", false});
    fs->add("/e", {"y", false});
    PanelServices services;
    services.provider = fs;
    fs->list_gate.close();  // listings that hang until released
    std::vector<Panel> tabs;
    tabs.push_back(panel_new("/d", false, services));
    tabs.push_back(panel_new("/e", false, services));
    ASSERT_TRUE(tabs[0].listing && tabs[1].listing);
    // Copies of the flags outlive the panels and their listings, so they can still be asked once
    // the tabs are gone.
    const CancelFlag closed = tabs[0].listing->cancel;
    const CancelFlag kept = tabs[1].listing->cancel;

    // Erasing move-assigns the second panel over the first and destroys the emptied last slot. The
    // assignment has to cancel the listing it overwrites, while destroying the moved-from panel
    // must leave the moved listing running.
    tabs.erase(tabs.begin());  // the second tab moves into the first slot
    EXPECT_TRUE(closed.is_cancelled());
    EXPECT_FALSE(kept.is_cancelled());
    ASSERT_TRUE(tabs[0].listing);
    EXPECT_TRUE(tabs[0].listing->cancel.same_as(kept));

    tabs.clear();  // the panel is dropped with its pane
    EXPECT_TRUE(kept.is_cancelled());
    // Lets the held listing threads run to their end.
    fs->list_gate.open();
}

TEST(ListingSpawn, AChangeTooSoonAfterAListingNamesWhenToLookAgain) {
    auto fs = std::make_shared<FakeProvider>();
    fs->add("/d", {"x", false});
    auto watches = std::make_shared<testing::FakeWatchStarter>();
    PanelServices services;
    services.provider = fs;
    services.watch_starter = watches;
    Panel p = panel_new("/d", false, services);
    // With the gate open the first listing is already taken when panel_new returns, so the count
    // below starts from a settled panel.
    ASSERT_FALSE(p.listing);
    const int lists = fs->list_calls;

    watches->change("/d");
    // The change comes right after the first listing, so the poll starts no refresh and returns
    // how long to wait before polling again.
    auto due = panel_poll(p, true);
    ASSERT_TRUE(due) << "a change within the pacing delay waits";
    EXPECT_GT(*due, std::chrono::steady_clock::duration::zero());
    EXPECT_LE(*due, kMinRefreshDelay);
    EXPECT_EQ(fs->list_calls, lists);

    // The delay has passed, however long the first listing took.
    p.last_listing_at -= kMinRefreshDelay + 4 * p.last_listing_duration;
    // Moving last_listing_at back stands for the wait, so the test need not sleep. An empty answer
    // means nothing is left to wait for, as the refresh has started.
    EXPECT_FALSE(panel_poll(p, true));
    ASSERT_TRUE(p.listing) << "the refresh starts once the delay has passed";
    // The refresh runs in the background, so its call to the provider may come a little after the
    // poll; the loop allows about 5 seconds.
    for (int i = 0; i < 500 && fs->list_calls == lists; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(fs->list_calls, lists + 1);
}

TEST(ListingCheck, AnswersInTimeOrCountsAsFine) {
    auto fs = std::make_shared<FakeProvider>();
    fs->add_folder("/ok");
    EXPECT_EQ(check_folder_spawn(fs, "/ok", 2s), std::nullopt);
    EXPECT_EQ(test::english(check_folder_spawn(fs, "/missing", 2s)), std::optional<std::string>("/missing: not found"));
    fs->check_gate.close();  // a server that hangs
    // The same missing folder that gave an error above now gives none: no answer within 20 ms is
    // treated like a good one, so a slow server does not block the caller.
    EXPECT_EQ(check_folder_spawn(fs, "/missing", 20ms), std::nullopt);
    // Releases the check that is still waiting at the gate.
    fs->check_gate.open();
}

}  // namespace
}  // namespace varnwick
