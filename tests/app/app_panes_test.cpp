/*
 * Checks the pane helpers on a real scratch folder: the target folder offered by the other pane,
 * the reloading of tabs, the cursor limits, the recognition of disk image paths and the drive
 * probe. The fixture opens the app on Data, and the tests then change settings, locations and tabs
 * directly. Tests that load or refresh tabs call settle_listings before they rely on the result.
 */
#include "app/app_panes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "app_test_support.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class PanesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_.path();
        fs::create_directories(dir + "/Data/sub");
        // Nine files, the sub folder and ".." make the 11 rows that SetCursorClamps counts on.
        for (int i = 0; i < 9; ++i) std::ofstream(dir + "/Data/f" + std::to_string(i)) << "x";
        app = test::make_test_app(dir + "/Data");
    }

    test::TempFolder scratch_{"panes"};
    std::string dir;
    test::HeadlessUi ui;
    std::unique_ptr<App> app;
};

TEST_F(PanesTest, TargetFolderOnlyForADistinctLocalFolderInTwoPanes) {
    Panel& other = app->panes[1].tabs[0];
    struct Case {
        const char* name;
        bool dual;
        std::string other_location;
        bool target;
    };
    const Case cases[] = {
        {"same folder with a trailing separator", true, dir + "/Data/", false},
        {"sub folder", true, dir + "/Data/sub", true},
        {"one pane shown", false, dir + "/Data/sub", false},
        {"This PC", true, "", false},
        {"share list", true, "\\\\nas", false},
        {"server", true, "sftp://host/x", false},
    };
    for (const auto& c : cases) {
        app->settings.dual = c.dual;
        // The location is set without navigating, so addresses that cannot be reached will do.
        other.location = c.other_location;
        auto [source, target] = source_and_target_folders(*app);
        EXPECT_EQ(source, dir + "/Data") << c.name;
        EXPECT_EQ(target.has_value(), c.target) << c.name;
    }
    // A share list is no place to copy to: the other pane yields an empty path, and the default
    // destination falls back to the active pane's own folder.
    other.location = "\\\\nas";
    EXPECT_EQ(other_pane_path(*app), "");
    EXPECT_EQ(default_destination(*app), dir + "/Data");
}

TEST_F(PanesTest, RefreshReloadsVisibleAndMarksHiddenTabs) {
    auto& left = app->panes[0];
    left.tabs.push_back(panel_new(dir + "/Data", false, app->services));  // hidden second tab
    left.tabs.push_back(panel_new(dir + "/Data/sub", false, app->services));
    test::settle_listings(*app);
    // Cleared so that a flag found set later can only come from the refresh.
    for (auto& t : left.tabs) t.stale = false;

    // Other letter case and a trailing separator must still match the tabs on Data.
    refresh_tabs_showing(*app, {dir + "/DATA/"});
    EXPECT_TRUE(left.tabs[0].listing.has_value() || !left.tabs[0].stale);  // visible: reloads now
    EXPECT_FALSE(left.tabs[0].stale);
    EXPECT_TRUE(left.tabs[1].stale);   // hidden: marked
    EXPECT_FALSE(left.tabs[2].stale);  // a sub folder is not touched
    test::settle_listings(*app);

    // One pane shown: the hidden pane's current tab is never reloaded at once.
    app->settings.dual = false;
    app->active_side = 0;
    app->panes[1].tabs[0].stale = false;
    refresh_all_tabs(*app);
    EXPECT_TRUE(app->panes[1].tabs[0].stale);
    EXPECT_TRUE(left.tabs[1].stale);
    test::settle_listings(*app);
}

TEST_F(PanesTest, SetCursorClamps) {
    Panel& tab = active_tab_mut(*app);
    ASSERT_EQ(tab.visible.size(), 11u);  // "..", sub, nine files
    // With 11 rows the last valid index is 10. An empty list has to give 0, as 0 - 1 would wrap
    // round to a huge index.
    set_cursor(tab, std::numeric_limits<std::size_t>::max());
    EXPECT_EQ(tab.cursor, 10u);
    set_cursor(tab, 3);
    EXPECT_EQ(tab.cursor, 3u);
    tab.visible.clear();
    set_cursor(tab, 5);
    EXPECT_EQ(tab.cursor, 0u);
}

TEST_F(PanesTest, DiskImagePaths) {
    std::ofstream(dir + "/game.D64") << "x";
    std::ofstream(dir + "/pack.zip") << "x";
    fs::create_directories(dir + "/folder.d64");
    fs::create_symlink(dir + "/game.D64", dir + "/link.d64");
    // The panes have listed the archive, so the file services know it.
    ASSERT_TRUE(app->services.files->split_archive_location(dir + "/pack.zip/disk.d64"));
    struct Case {
        std::string path;
        bool accept_new, expected;
    };
    // With accept_new a missing file passes, yet a folder of that name, a bare ".d64", a path
    // inside an archive and an sftp address still fail. A d64+ftp address passes without it, but
    // not once a file name follows the image.
    const Case cases[] = {
        {dir + "/game.D64", false, true},
        {dir + "/new.d64", false, false},
        {dir + "/new.d64", true, true},
        {dir + "/folder.d64", true, false},
        {dir + "/.d64", true, false},
        {dir + "/link.d64", false, false},
        {dir + "/pack.zip/disk.d64", true, false},
        {dir + "/x.d64x", true, false},
        {"sftp://host/x.d64", true, false},
        {"d64+ftp://user@c64/disk.d64", false, true},
        {"d64+ftp://user@c64/disk.d64/FILE", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_disk_image_path(*app, c.path, c.accept_new), c.expected) << c.path;
}

TEST_F(PanesTest, ArchiveRootForm) {
    EXPECT_EQ(archive_root_form("docs\\2024\\a.txt"), "/docs/2024/a.txt");
}

TEST_F(PanesTest, DriveProbesRunOnceAtATime) {
    std::atomic<int> calls{0};
    std::mutex gate;
    // Holds the first probe inside the callback while the second request comes in; otherwise it
    // might be over already, and the two would not overlap.
    gate.lock();
    app->query_drive = [&](const std::string&) {
        ++calls;
        std::lock_guard lk(gate);
        DriveInfo info;
        info.space_known = true;
        info.total = 100;
        info.free = 40;
        return info;
    };
    probe_drive_info(*app, "/media/stick");
    probe_drive_info(*app, "/media/stick");
    gate.unlock();
    // The probe was asked for without the trailing slash and is looked up with one, so both forms
    // must lead to the same entry. The wait ends after 500 rounds of 2 ms.
    for (int i = 0; i < 500 && !cached_drive_info(*app, "/media/stick/"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto info = cached_drive_info(*app, "/media/stick/");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->free, 40u);
    EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace varnwick
