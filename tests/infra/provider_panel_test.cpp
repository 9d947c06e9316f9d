// The panel over the real local provider and folder watching, on temporary trees.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/panel.hpp"
#include "infra/file_services.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "provider_find_sum.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::find_file_bytes;
using testing::TempTree;

void settle(Panel& p) {
    for (int i = 0; i < 500 && p.listing; ++i) panel_take_listing(p, 10ms);
    ASSERT_FALSE(p.listing.has_value());
}

std::string cursor_name(const Panel& p) {
    const FileEntry* e = p.cursor_entry();
    return e ? e->name : "<none>";
}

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
    const FileEntry* folder = find(p, "caf\xEF\xBF\xBD");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(panel_title(p), t.root().substr(t.root().rfind('/') + 1));
    ASSERT_EQ(panel_navigate(p, folder->os_name, true), std::nullopt);
    settle(p);
    EXPECT_EQ(p.listing_error, std::nullopt);
    ASSERT_NE(find(p, "menu.txt"), nullptr);
    EXPECT_EQ(panel_title(p), "caf\xEF\xBF\xBD");
    ASSERT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    EXPECT_EQ(cursor_name(p), "caf\xEF\xBF\xBD");
}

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
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "sub", "big.bin", "mid.txt", "small.txt"}));

    // Selection survives a refresh by os_name; a deleted item leaves it.
    panel_focus_name(p, "mid.txt");
    panel_toggle_selection(p, p.cursor);
    panel_focus_name(p, "small.txt");
    panel_toggle_selection(p, p.cursor);
    ASSERT_EQ(::unlink(t.path("mid.txt").c_str()), 0);
    panel_refresh(p);
    settle(p);
    EXPECT_EQ(panel_targets(p), (std::vector<std::string>{t.path("small.txt")}));
    EXPECT_EQ(p.selection.size(), 1u);
    EXPECT_EQ(cursor_name(p), "small.txt");

    p.sort_key = SortKey::Size;
    p.sort_ascending = false;
    panel_resort(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"..", "sub", "big.bin", "small.txt"}));
    p.filter_text = ".TXT";
    panel_refilter(p);
    EXPECT_EQ(visible_names(p), (std::vector<std::string>{"small.txt"}));
    p.filter_text.clear();

    p.show_hidden = true;
    panel_refresh(p);
    settle(p);
    EXPECT_NE(find(p, ".secret"), nullptr);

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
    EXPECT_EQ(p.entries[p.visible.front()].os_name, "");
    ASSERT_EQ(panel_go_up(p), std::nullopt);
    settle(p);
    EXPECT_EQ(p.location, "");
    EXPECT_EQ(cursor_name(p), "/");
    EXPECT_TRUE(p.entries[p.visible.front()].not_selectable);
    EXPECT_GT(p.entries[p.visible.front()].size, 0u);  // the root's total space
    // A mount below the root leads up into its parent folder, not to This PC.
    for (const FileEntry& e : p.entries) {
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
    t.link("..", "a/b/loop");
    t.dir("empty");
    Panel p = panel_new(t.root(), false, fs_services_create(RepaintNotifier()));
    settle(p);
    EXPECT_EQ(panel_start_folder_sizes(p, true), 2u);
    for (int i = 0; i < 500 && p.folder_sizes.running(); ++i) {
        panel_poll(p, false);
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(find(p, "a")->size, find_file_bytes(t.path("a")));
    EXPECT_EQ(find(p, "a")->size, 3345u);
    EXPECT_EQ(find(p, "empty")->size, 0u);
    EXPECT_EQ(p.folder_sizes.cache.at(t.path("a")).skipped, 1u);
}

TEST(ProviderPanel, WatchedFolderRefreshesAtAPacedRateWhileFilesKeepChanging) {
    TempTree t;
    for (int i = 0; i < 20; ++i) t.file("f" + std::to_string(i));
    auto wakes = std::make_shared<std::atomic<int>>(0);
    RepaintNotifier repaint;
    repaint.attach([wakes] { ++*wakes; });
    Panel p = panel_new(t.root(), false, fs_services_create(repaint));
    settle(p);
    ASSERT_TRUE(p.watch.has_value());

    std::atomic<bool> stop{false};
    std::thread toucher([&] {
        for (int i = 0; !stop; ++i) {
            t.file("touched", static_cast<std::size_t>(i % 7));
            std::this_thread::sleep_for(3ms);
        }
    });
    std::vector<std::chrono::steady_clock::time_point> reloads;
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
    stop = true;
    toucher.join();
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

    p.changed->store(false);
    t.file("build/made-later");
    for (int i = 0; i < 500 && !p.changed->load(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(p.changed->load());
}

}  // namespace
}  // namespace varnwick
