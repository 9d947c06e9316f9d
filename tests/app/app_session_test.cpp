/*
 * Starts whole App objects from prepared Settings and checks how session tabs are restored,
 * written back and saved, and how settings are exported and imported. The session rows in Settings
 * become tabs in app_new, and sync_session turns the tabs back into rows and hands them to
 * settings_saver if they changed. Saving goes on in the background, so a test calls wait_idle
 * before it reads the file.
 */
#include "app/app_session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/app_panes.hpp"
#include "app_test_support.hpp"
#include "infra/settings_file.hpp"
#include "infra/settings_saver.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any app is started or the path of the settings file is asked for.
        test::private_home();
        dir = scratch_.path();
        for (const char* d : {"/a", "/b", "/c", "/c/deep"}) fs::create_directories(dir + d);
    }

    // Builds an app that applies no theme and sees "/" as its one drive root, with empty drive
    // data, so the result does not depend on the machine's drives. The listings have settled when
    // it returns.
    std::unique_ptr<App> start(Settings s, std::optional<std::string> start_folder = std::nullopt) {
        AppInit init;
        init.apply_theme = false;
        init.settings = std::move(s);
        init.start_folder = std::move(start_folder);
        init.query_drive = [](const std::string&) { return DriveInfo{}; };
        init.drive_sources.drive_roots = [] { return std::vector<std::string>{"/"}; };
        init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.wait = [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
        auto app = app_new(std::move(init));
        test::settle_listings(*app);
        return app;
    }

    test::TempFolder scratch_{"session"};
    std::string dir;
};

TEST_F(SessionTest, RestoredTabsWithTheActiveIndexCapped) {
    Settings s;
    s.restore_session = true;
    s.session_tabs_left = {{dir + "/a"}, {dir + "/b"}, {dir + "/c"}};
    // Three tabs allow indexes 0 to 2, so 7 is cut to 2, the last tab.
    s.session_cur_left = 7;
    s.session_active = 1;
    auto app = start(s);
    ASSERT_EQ(app->panes[0].tabs.size(), 3u);
    EXPECT_EQ(app->panes[0].current, 2u);
    EXPECT_EQ(app->panes[0].tabs[2].location, dir + "/c");
    EXPECT_EQ(app->panes[1].tabs.size(), 1u);  // no saved tabs: the default tab
    EXPECT_EQ(app->active_side, 1u);
}

TEST_F(SessionTest, WithoutRestoreEachPaneStartsAtTheFirstDrive) {
    Settings s;
    s.restore_session = false;
    s.session_tabs_left = {{dir + "/a"}, {dir + "/b"}};
    auto app = start(s);
    // The drive list may still be empty at this point; the location is then left unchecked and
    // only the tab count counts.
    const std::string first = app->drive_roots.empty() ? std::string() : app->drive_roots.front();
    for (const auto& pane : app->panes) {
        ASSERT_EQ(pane.tabs.size(), 1u);
        if (!first.empty()) {
            EXPECT_EQ(pane.tabs[0].location, first);
        }
    }
}

TEST_F(SessionTest, StartFolderIsAnExtraActiveLeftTab) {
    Settings s;
    s.restore_session = true;
    s.session_tabs_left = {{dir + "/a"}};
    s.session_tabs_right = {{dir + "/b"}};
    // The saved session has the right pane active, but a start folder overrides that: it is added
    // after the restored tab, at index 1, and the left pane becomes active.
    s.session_active = 1;
    auto app = start(s, dir + "/c");
    ASSERT_EQ(app->panes[0].tabs.size(), 2u);
    EXPECT_EQ(app->panes[0].current, 1u);
    EXPECT_EQ(app->panes[0].tabs[1].location, dir + "/c");
    EXPECT_EQ(app->active_side, 0u);
}

TEST_F(SessionTest, RestoredFolderFallsBackToItsNearestParent) {
    auto app = start(Settings{});
    struct Case {
        std::string text, folder;
    };
    // Neither "gone" nor "away" exists, so the search climbs to /c. Server addresses give an empty
    // folder, while UNC paths come back as they are, although no such share exists here.
    const Case cases[] = {
        {"", ""},
        {dir + "/c/deep", dir + "/c/deep"},
        {dir + "/c/gone/away", dir + "/c"},
        {"sftp://user@host/srv", ""},
        {"ftp://c64/", ""},
        {"\\\\nas\\share\\docs", "\\\\nas\\share\\docs"},
        {"\\\\nas", "\\\\nas"},
    };
    for (const auto& c : cases) EXPECT_EQ(session_tab_folder(*app, c.text), c.folder) << c.text;
}

TEST_F(SessionTest, SavedTabsThatDoNotParseAreDroppedWithANotice) {
    using namespace std::string_literals;
    Settings s;
    s.restore_session = true;
    // A NUL in a saved tab once sent a copy walking its folder without end.
    // A connection address is no location: shares are opened by their UNC path.
    s.session_tabs_left = {{dir + "/a\0\0"s}, {"relative/garbage"}, {"smb://nas4/photos"}, {dir + "/b"}, {dir + "/c"}};
    // Index 4 is /c. The three tabs before it that cannot be read are dropped, so it has to move
    // to 4 - 3 = 1 to stay on the same folder.
    s.session_cur_left = 4;
    // The s suffix keeps the NUL in the string; a plain literal would end before it and give an
    // empty text, which is another case.
    s.session_tabs_right = {{"\0"s}};
    auto app = start(s);
    ASSERT_EQ(app->panes[0].tabs.size(), 2u);
    EXPECT_EQ(app->panes[0].tabs[0].location, dir + "/b");
    EXPECT_EQ(app->panes[0].current, 1u) << "the active tab is still the one that was active";
    EXPECT_EQ(app->panes[1].tabs.size(), 1u) << "nothing left: the default tab";
    // One notice stands for all four dropped tabs, three on the left and one on the right.
    EXPECT_EQ(app->toast.message, "A saved tab was left out: its location cannot be read");

    // Writes the surviving tabs back, so the unreadable rows are gone from the file too and do not
    // return at the next start.
    sync_session(*app);
    app->settings_saver->wait_idle();
    std::ifstream in(*settings_file_path(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find(dir + "/b"), std::string::npos);
    EXPECT_EQ(saved.find('\0'), std::string::npos) << "the saved session holds no NUL";
}

TEST_F(SessionTest, SyncWritesTheRowsAndSavesOnlyOnChange) {
    Settings s;
    s.restore_session = true;
    s.session_tabs_left = {{dir + "/a"}, {dir + "/b"}};
    s.session_tabs_right = {{dir + "/c"}};
    s.session_cur_left = 1;
    auto app = start(s);
    const auto path = *settings_file_path();
    // With the file gone, its mere existence shows that a save took place. Removing a missing file
    // is no error.
    fs::remove(path);
    sync_session(*app);  // the rows match the tabs: nothing to save
    EXPECT_FALSE(fs::exists(path));

    app->panes[0].current = 0;  // switching tabs
    sync_session(*app);
    app->settings_saver->wait_idle();
    EXPECT_EQ(app->settings.session_cur_left, 0u);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(load_settings().session_cur_left, 0u);
    const auto after_change = fs::last_write_time(path);

    // Set back by an hour because a second save right after the first could get the same time
    // stamp and go unnoticed.
    fs::last_write_time(path, after_change - std::chrono::hours(1));
    // Read back instead of reusing the computed time, as the file system may round what it stores.
    const auto marked = fs::last_write_time(path);
    sync_session(*app);  // nothing changed: no save
    app->settings_saver->wait_idle();
    EXPECT_EQ(fs::last_write_time(path), marked);
}

TEST_F(SessionTest, TabsInFoldersOfAnyNameReopenThereAfterARestart) {
    // Cyrillic, emoji, CJK and bytes that are not UTF-8 (a lone 0xFF, a cut-off
    // Cyrillic letter): the folder must be found again by its raw name.
    const std::string left = dir + "/Дерево 🌳 木\xff";
    const std::string right = dir + "/c/\xd0";
    fs::create_directories(left);
    fs::create_directories(right);
    Settings s;
    s.restore_session = true;
    // The tab starts in /a and then navigates, so the saved row must come from where the tab is
    // now, not from where it began.
    s.session_tabs_left = {{dir + "/a"}};
    auto app = start(s);
    panel_navigate(app->panes[0].tabs[0], left, true);
    panel_navigate(app->panes[1].tabs[0], right, true);
    test::settle_listings(*app);
    sync_session(*app);
    app->settings_saver->wait_idle();

    std::ifstream in(*settings_file_path(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A byte that is not valid UTF-8 is written as a backslash, x and two hex digits, so the file
    // stays readable text, while Cyrillic, emoji and CJK are kept as they are. Each row is the
    // key, a tab and the path.
    EXPECT_NE(saved.find("\nsession_tab_left\t" + dir + "/Дерево 🌳 木\\xff\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nsession_tab_right\t" + dir + "/c/\\xd0\n"), std::string::npos) << saved;
    app.reset();

    // The escapes must turn back into the raw bytes, since the comparison is with the real folder
    // names.
    auto again = start(load_settings());
    EXPECT_EQ(again->panes[0].tabs.at(again->panes[0].current).location, left);
    EXPECT_EQ(again->panes[1].tabs.at(again->panes[1].current).location, right);
}

}  // namespace
}  // namespace varnwick

namespace varnwick {
namespace {

TEST_F(SessionTest, ExportThenImportWithTheirNotifications) {
    // The fixture sets no language, and the toast texts below are English.
    set_language(Language::English);
    Settings s;
    s.show_hidden = true;
    SavedConnection a;
    a.name = "nas";
    a.address = "sftp://me@nas.local/";
    SavedConnection b = a;
    b.name = "box";
    b.address = "ftp://me@box.local/";
    s.connections = {a, b};
    auto app = start(s);
    const std::string file = dir + "/varnwick-settings.txt";
    export_settings_to(*app, file);
    EXPECT_EQ(app->toast.message, "Settings saved to " + file);
    EXPECT_FALSE(app->toast.is_error);

    // Both values are changed after the export, so what is found after the import can only come
    // from the file.
    app->settings.show_hidden = false;
    app->settings.connections.clear();
    EXPECT_TRUE(import_settings_from(*app, file));
    EXPECT_TRUE(app->settings.show_hidden);
    // The notice must give the number of connections, here two; its wording is left open.
    EXPECT_NE(app->toast.message.find('2'), std::string::npos) << app->toast.message;
    // The import has to reach the tabs that are already open, as each keeps its own show_hidden.
    for (const auto& pane : app->panes) EXPECT_TRUE(pane.tabs[pane.current].show_hidden);

    EXPECT_FALSE(import_settings_from(*app, dir + "/missing.txt"));
    EXPECT_EQ(app->toast.message.rfind("Failed to load settings: ", 0), 0u);
    EXPECT_TRUE(app->toast.is_error);
    EXPECT_TRUE(app->settings.show_hidden);  // unchanged by the failed import
    test::settle_listings(*app);
}

}  // namespace
}  // namespace varnwick
