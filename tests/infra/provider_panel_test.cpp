// The panel over the real local provider and folder watching, on temporary trees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "core/folder_listing.hpp"
#include "core/panel.hpp"
#include "domain/language.hpp"
#include "infra/services/file_services.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "provider_find_sum.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::find_file_bytes;
using testing::TempTree;

// Runs the pending listing to its end on the test's own thread. The 500 rounds are a limit, so a
// listing that never arrives fails the assertion rather than hanging the run. A fatal assertion
// returns from this helper only, so the calling test still goes on to its next line.
void settle(Panel& p) {
    for (int i = 0; i < 500 && p.listing; ++i) panel_take_listing(p, 10ms);
    ASSERT_FALSE(p.listing.has_value());
}

std::string cursor_name(const Panel& p) {
    const FileEntry* e = p.cursor_entry();
    return e ? e->name : "<none>";
}

// Matches the shown name, not os_name, and searches entries rather than visible, so a row that the
// filter leaves out is still found. The pointer refers to an entry of the current listing; the
// tests look it up again after each settle instead of keeping it.
const FileEntry* find(const Panel& p, const std::string& name) {
    for (const auto& e : p.entries)
        if (e.name == name) return &e;
    return nullptr;
}

TEST(ProviderPanel, NavigatesIntoNonUtf8FolderByItsRawName) {
    TempTree t;
    t.dir("caf\xe9");
    t.file("caf\xe9/menu.txt", 3);
    Panel p = panel_new(t.root(), false, fs_services_create(RepaintNotifier()));
    settle(p);
    // The lone byte E9 is not valid UTF-8, so the name is shown with U+FFFD, the bytes EF BF BD.
    // The shown text no longer says which byte was there, which is why navigation below must use
    // os_name.
    const FileEntry* folder = find(p, "caf\xEF\xBF\xBD");
    ASSERT_NE(folder, nullptr);
    // The title is the last part of the location: for a root of /tmp/abc it is "abc".
    EXPECT_EQ(word(Language::English, panel_title(p)), t.root().substr(t.root().rfind('/') + 1));
    ASSERT_EQ(panel_navigate(p, folder->os_name, true), std::nullopt);
    settle(p);
    EXPECT_EQ(p.listing_error, std::nullopt);
    ASSERT_NE(find(p, "menu.txt"), nullptr);
    EXPECT_EQ(word(Language::English, panel_title(p)), "caf\xEF\xBF\xBD");
    ASSERT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    // Going up puts the cursor on the folder just left, which has to be matched although its shown
    // name differs from its raw one.
    EXPECT_EQ(cursor_name(p), "caf\xEF\xBF\xBD");
}

// The visible list holds indices into entries in display order, so this gives the rows from top to
// bottom as the user sees them.
std::vector<std::string> visible_names(const Panel& p) {
    std::vector<std::string> out;
    for (std::size_t i : p.visible) out.push_back(p.entries[i].name);
    return out;
}

TEST(ProviderPanel, SelectionHiddenItemsFilterSortAndPathListsOnARealTree) {
    TempTree t;
    t.dir("sub");
    t.file("sub/deep.txt", 9);
    t.file("big.bin", 300);
    t.file("small.txt", 10);
    t.file("mid.txt", 50);
    t.file(".secret", 1);
    Panel p = panel_new(t.root(), false, fs_services_create(RepaintNotifier()));
    settle(p);
    // The parent row comes first, then folders, then files by name. ".secret" is missing because
    // the panel was made with hidden items off.
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "sub", "big.bin", "mid.txt", "small.txt"}));

    // Selection survives a refresh by os_name; a deleted item leaves it.
    panel_focus_name(p, "mid.txt");
    panel_toggle_selection(p, p.cursor);
    panel_focus_name(p, "small.txt");
    panel_toggle_selection(p, p.cursor);
    // The file goes away without the panel being told. Two items were marked, and after the
    // refresh only small.txt may be left as a target.
    ASSERT_EQ(::unlink(t.path("mid.txt").c_str()), 0);
    panel_refresh(p);
    settle(p);
    EXPECT_EQ(panel_targets(p), (std::vector<std::string>{t.path("small.txt")}));
    EXPECT_EQ(p.selection.size(), 1u);
    EXPECT_EQ(cursor_name(p), "small.txt");

    // Setting the fields alone does not reorder the rows; panel_resort does. Descending by size
    // puts 300 bytes before 10, while ".." and the folder stay on top whatever the direction.
    p.sort_key = SortKey::Size;
    p.sort_ascending = false;
    panel_resort(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "sub", "big.bin", "small.txt"}));
    // The filter ignores case, so ".TXT" matches small.txt. It drops the folder as well as
    // big.bin, but the parent row stays so that the user can still leave.
    p.filter_text = ".TXT";
    panel_refilter(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "small.txt"}));
    p.filter_text.clear();

    // This flag is part of the listing request, so it takes effect through a refresh, while
    // sorting and filtering rework the entries already there.
    p.show_hidden = true;
    panel_refresh(p);
    settle(p);
    EXPECT_NE(find(p, ".secret"), nullptr);

    // Items below the base folder are named relative to it, and "/", which lies outside, keeps its
    // full path. The path that does not exist is dropped without failing the list, and the parent
    // row leads back to the base folder.
    panel_show_paths(p, t.root(), {t.path("sub/deep.txt"), t.path("gone.txt"), "/"}, "Found");
    settle(p);
    EXPECT_NE(find(p, "sub/deep.txt"), nullptr);
    EXPECT_NE(find(p, "/"), nullptr);
    EXPECT_EQ(find(p, "gone.txt"), nullptr);
    EXPECT_EQ(p.entries[p.visible.front()].os_name, t.root());
}

TEST(ProviderPanel, GoesUpThroughMountPointsToThisPc) {
    Panel p = panel_new("/", false, fs_services_create(RepaintNotifier()));
    settle(p);
    EXPECT_TRUE(p.entries[p.visible.front()].is_parent);
    // The empty location is the level above "/", so the root still has a parent row, and its
    // os_name is the empty string.
    EXPECT_EQ(p.entries[p.visible.front()].os_name, "");
    ASSERT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    EXPECT_EQ(p.location, "");
    EXPECT_EQ(cursor_name(p), "/");
    EXPECT_TRUE(p.entries[p.visible.front()].not_selectable);
    EXPECT_GT(p.entries[p.visible.front()].size, 0u);  // the root's total space
    // A mount below the root leads up into its parent folder, not to This PC.
    for (const FileEntry& e : p.entries) {
        // The root is skipped because its parent is the empty location, as checked above. With no
        // other mount on the machine the loop has nothing to check.
        if (e.os_name == "/") continue;
        auto parent = location_parent(e.os_name);
        ASSERT_TRUE(parent.has_value());
        EXPECT_FALSE(parent->empty()) << e.os_name;
    }
}

TEST(ProviderPanel, FolderSizesEqualFind) {
    TempTree t;
    t.dir("a");
    t.dir("a/b");
    t.file("a/x", 1000);
    t.file("a/b/y", 2345);
    // The link points from a/b back to a. Following it would count the same files again, so it
    // must be skipped, and the skipped count checked at the end is this one link.
    t.link("..", "a/b/loop");
    t.dir("empty");
    Panel p = panel_new(t.root(), false, fs_services_create(RepaintNotifier()));
    settle(p);
    // Two folders are started, a and empty: the nested a/b is measured as part of a, and the
    // parent row is not measured.
    EXPECT_EQ(panel_start_folder_sizes(p, true), 2u);
    for (int i = 0; i < 500 && p.folder_sizes.running(); ++i) {
        panel_poll(p, false);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(find(p, "a")->size, find_file_bytes(t.path("a")));
    // 1000 + 2345 = 3345. The fixed number guards against an empty answer from find, which would
    // add up to 0.
    EXPECT_EQ(find(p, "a")->size, 3345u);
    EXPECT_EQ(find(p, "empty")->size, 0u);
    EXPECT_EQ(p.folder_sizes.cache.at(t.path("a")).skipped, 1u);
}

// One thread rewrites a file about every 3 ms while the test polls the panel about every 2 ms for
// 1.5 s. The reloads must neither stop under constant change nor follow each write.
TEST(ProviderPanel, WatchedFolderRefreshesAtAPacedRateWhileFilesKeepChanging) {
    TempTree t;
    for (int i = 0; i < 20; ++i) t.file("f" + std::to_string(i));
    // The callback holds its own share of the counter, so the counter lives as long as any copy of
    // the callback does. It is atomic so that a wake from another thread can be counted.
    auto wakes = std::make_shared<std::atomic<int>>(0);
    RepaintNotifier repaint;
    repaint.attach([wakes] { ++*wakes; });
    Panel p = panel_new(t.root(), false, fs_services_create(repaint));
    settle(p);
    ASSERT_TRUE(p.watch.has_value());

    std::atomic<bool> stop{false};
    std::thread toucher([&] {
        for (int i = 0; !stop; ++i) {
            // The size runs from 0 to 6 and starts over, so two writes in a row never leave the
            // same size.
            t.file("touched", static_cast<std::size_t>(i % 7));
            std::this_thread::sleep_for(3ms);
        }
    });
    std::vector<std::chrono::steady_clock::time_point> reloads;
    // Starting from the listing that settle took keeps that first one out of the reloads.
    auto last = p.last_listing_at;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 1500ms) {
        panel_poll(p, true);
        if (p.last_listing_at != last) {
            reloads.push_back(p.last_listing_at);
            last = p.last_listing_at;
        }
        std::this_thread::sleep_for(2ms);
    }
    // The thread uses t and stop by reference, so it must be joined before they are destroyed. The
    // fatal assertion comes after the join because it returns from the test, and destroying a
    // thread that is still joinable ends the whole program.
    stop = true;
    toucher.join();
    // The gap check compares neighbours, so with fewer than two reloads it would pass without
    // comparing anything.
    ASSERT_GE(reloads.size(), 2u);
    // A tiny folder lists in far less than 250 ms / 4, so the floor paces it.
    for (std::size_t i = 1; i < reloads.size(); ++i) EXPECT_GE(reloads[i] - reloads[i - 1], kMinRefreshDelay);
    EXPECT_NE(find(p, "touched"), nullptr);
    EXPECT_GT(*wakes, 0);
}

TEST(ProviderPanel, DeletedFolderShowsErrorAndKeepsEntriesOnRefresh) {
    TempTree t;
    std::string d = t.dir("d");
    t.file("d/one");
    Panel p = panel_new(d, false, fs_services_create(RepaintNotifier()));
    settle(p);
    ASSERT_NE(find(p, "one"), nullptr);
    ::unlink(t.path("d/one").c_str());
    ::rmdir(d.c_str());
    panel_refresh(p);
    settle(p);
    // A failed refresh sets the error but leaves the last good entries in place, so the deleted
    // file is still found.
    EXPECT_TRUE(p.listing_error.has_value());
    EXPECT_NE(find(p, "one"), nullptr);
}

TEST(ProviderPanel, FolderDeletedAndMadeAgainIsWatchedAfterARefresh) {
    TempTree t;
    const std::string d = t.dir("build");
    Panel p = panel_new(d, false, fs_services_create(RepaintNotifier()));
    settle(p);
    ASSERT_TRUE(p.watch.has_value());
    // rm -rf build && (a while later) mkdir build, as the user sees it: the
    // pane shows an error in between, then Ctrl+R lists the new folder.
    ASSERT_EQ(::rmdir(d.c_str()), 0);
    panel_refresh(p);
    settle(p);
    ASSERT_TRUE(p.listing_error.has_value());
    t.dir("build");
    panel_refresh(p);
    settle(p);
    ASSERT_FALSE(p.listing_error.has_value());

    // Cleared after the refresh has settled, since a flag left on by the earlier changes would end
    // the wait at once and prove nothing about the new folder. Nothing polls the panel from here
    // on, so the flag is read straight from the watch.
    p.changed->store(false);
    t.file("build/made-later");
    for (int i = 0; i < 500 && !p.changed->load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(p.changed->load());
}

// Everything an entry shows, one line per entry, ordered by os_name.
std::vector<std::string> described(const EntryList& entries) {
    std::vector<std::string> out;
    for (const FileEntry& e : entries) {
        // A missing time prints as "-", which keeps it apart from a time of 0.
        const auto time = [](const OptFileTime& t) { return t ? std::to_string(*t) : std::string("-"); };
        out.push_back(e.os_name + "|" + e.name + "|" + e.name_key + "|" + e.extension + "|" +
                      e.attributes.value_or("-") + "|" + e.type() + "|" + std::to_string(e.size) + "|" +
                      time(e.modified) + "|" + time(e.created) + "|" + time(e.accessed) + "|" +
                      std::to_string(e.is_dir) + std::to_string(e.is_parent) + std::to_string(e.hidden) +
                      std::to_string(e.not_selectable) + std::to_string(static_cast<int>(e.category)));
    }
    // Sorting takes the storage order out of the comparison; the test below compares the display
    // order on its own.
    std::sort(out.begin(), out.end());
    return out;
}

// The poll after the loop runs even if nothing was running on entry, so sizes that arrived since
// the last poll are still taken in.
void wait_folder_sizes(Panel& p) {
    for (int i = 0; i < 500 && p.folder_sizes.running(); ++i) {
        panel_poll(p, false);
        std::this_thread::sleep_for(2ms);
    }
    panel_poll(p, false);
}

// A refresh shares the entries that still show the same with the listing on
// screen. After any change it shows exactly what a listing made from nothing
// shows (with the folder sizes the panel keeps), the listing it replaces never
// changes, and the cursor and marks stay on their items.
TEST(ProviderPanel, RefreshSharingUnchangedEntriesShowsWhatAFreshListingShows) {
    // The change runs between the two listings and may touch the tree, the panel or both. A
    // removed entry counts in made_again, since the new listing lacks its address; an added one
    // does not, since it was not there before.
    struct Case {
        const char* what;
        std::function<void(const TempTree&, Panel&)> change;
        std::size_t made_again = 1;  // entries on screen that the refresh does not share
        bool cursor_item_stays = true;
    };
    // UTIME_OMIT leaves the access time alone, so the modified time is the only one set here.
    const auto set_mtime = [](const std::string& path, std::int64_t seconds) {
        const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const std::vector<Case> cases = {
        {"nothing", [](const TempTree&, Panel&) {}, 0},
        {"grown keeping its time",
         [](const TempTree& t, Panel&) {
             // Truncating to 4000 bytes moves the modified time, so the old times are read first
             // and put back afterwards. The entry then differs in size, 20 against 4000, with its
             // modified time unchanged, and must still be made again.
             struct stat st {};
             ASSERT_EQ(::stat(t.path("b.jpg").c_str(), &st), 0);
             ASSERT_EQ(::truncate(t.path("b.jpg").c_str(), 4000), 0);
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.path("b.jpg").c_str(), times, 0), 0);
         }},
        {"touched", [&](const TempTree& t, Panel&) { set_mtime(t.path("b.jpg"), 1'000'000'000); }},
        {"renamed",
         [](const TempTree& t, Panel&) { ASSERT_EQ(::rename(t.path("a.txt").c_str(), t.path("a.png").c_str()), 0); }},
        {"removed", [](const TempTree& t, Panel&) { ASSERT_EQ(::unlink(t.path("b.jpg").c_str()), 0); }, 1, false},
        {"added", [](const TempTree& t, Panel&) { t.file("\xF0\x9F\x98\x80 new.mp3", 5); }, 0},
        {"folder replaced by a file",
         [](const TempTree& t, Panel&) {
             // The new file takes the folder's name and path, so an equal os_name is not enough to
             // share an entry.
             ASSERT_EQ(::unlink(t.path("sub/inside.zip").c_str()), 0);
             ASSERT_EQ(::rmdir(t.path("sub").c_str()), 0);
             t.file("sub");
         }},
        {"folder measured",
         [](const TempTree&, Panel& p) {
             // Only sub is measured, to 1234 bytes. The size is already on screen when the old
             // listing is copied, yet that one entry is made again by the refresh.
             ASSERT_EQ(panel_start_folder_sizes(p, true), 1u);
             wait_folder_sizes(p);
         }},
        {"hidden shown", [](const TempTree&, Panel& p) { p.show_hidden = true; }, 0},
        {"language switched", [](const TempTree&, Panel& p) { p.language = Language::Russian; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempTree t;
        t.file("a.txt", 10);
        t.file("b.jpg", 20);
        t.file(".hidden.c", 30);
        t.dir("sub");
        t.file("sub/inside.zip", 1234);
        FileServices services = fs_services_create(RepaintNotifier());
        // Set before panel_new gets the services, so that no watch can ask for a listing of its
        // own between the steps below.
        services.watch_starter = nullptr;
        Panel p = panel_new(t.root(), false, services);
        settle(p);
        panel_focus_name(p, "b.jpg");
        panel_toggle_selection(p, p.cursor);
        ASSERT_EQ(cursor_name(p), "b.jpg");

        c.change(t, p);
        // Copied after the change, so a folder size measured by it is included. The copy shares
        // its entries with the panel and keeps them alive, so a new entry cannot land on an old
        // address and be counted as shared.
        const EntryList before = p.entries;
        const std::vector<std::string> shown_before = described(before);
        std::set<const FileEntry*> before_addresses;
        for (const FileEntry& e : before) before_addresses.insert(&e);
        panel_refresh(p);
        settle(p);

        EXPECT_EQ(described(before), shown_before);
        ListingRequest fresh_request;
        fresh_request.kind = ListingRequest::Folder{t.root()};
        fresh_request.show_hidden = p.show_hidden;
        fresh_request.language = p.language;
        ListingResult fresh = read_location(*services.provider, fresh_request, CancelFlag());
        // A listing read straight from the provider has no measured folder sizes, so those the
        // panel remembers are laid over it. A remembered folder that is no longer listed is passed
        // over.
        for (const auto& [folder, size] : p.folder_sizes.cache) {
            if (auto i = fresh.entries.store().folders.find(folder)) fresh.entries.set_size(*i, size.bytes);
        }
        EXPECT_EQ(described(p.entries), described(fresh.entries));
        std::vector<std::string> shown_order, fresh_order;
        for (std::uint32_t i : p.visible) shown_order.push_back(p.entries[i].os_name);
        for (std::uint32_t i : *fresh.order) fresh_order.push_back(fresh.entries[i].os_name);
        EXPECT_EQ(shown_order, fresh_order);

        // The old listing has four entries: "..", a.txt, b.jpg and sub. With no change 4 - 1 - 0 =
        // 3 are shared, with one file touched 2, and after the language switch 4 - 1 - 3 = 0.
        std::size_t shared = 0;
        for (const FileEntry& e : p.entries) shared += before_addresses.count(&e);
        EXPECT_EQ(shared, before.size() - 1 - c.made_again);  // ".." is made for each listing

        if (c.cursor_item_stays) {
            EXPECT_EQ(cursor_name(p), "b.jpg");
            EXPECT_EQ(p.selection.size(), 1u);
            // The cursor is a row in visible, while the selection holds indices into entries, so
            // the row is translated first.
            EXPECT_TRUE(p.selection.contains(p.visible[p.cursor]));
        } else {
            EXPECT_EQ(p.selection.size(), 0u);
        }
    }
}

}  // namespace
}  // namespace varnwick
