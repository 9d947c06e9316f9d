/*
 * Checks what the running app does when a drive root appears or vanishes. The test swaps a list of
 * roots under a mutex, the app's watcher reads it through the drive_roots callback, and the frames
 * drawn afterwards turn the difference into a notification and moved tabs. The first listing has
 * to happen before the list is changed, since a change is only seen against an earlier reading.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app_test_support.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// Drives the App's watcher with roots the test changes.
class DriveChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        test::private_home();
        dir = scratch_.path();
        stick = dir + "/STICK";
        fs::create_directories(stick + "/photos");
        roots = {"/"};

        AppInit init;
        init.apply_theme = false;
        Settings s;
        // One tab starts inside the stick and one outside it, so the removal must move the first
        // and leave the second.
        s.session_tabs_left = {SessionTab{stick + "/photos"}};
        s.session_tabs_right = {SessionTab{dir}};
        init.settings = s;
        init.query_drive = [](const std::string&) { return DriveInfo{}; };
        // Called by the watcher while the test thread may be changing the list, so both the
        // counter and the list are touched only under the mutex.
        init.drive_sources.drive_roots = [this] {
            std::lock_guard lk(m);
            ++listings;
            return roots;
        };
        init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
        // Ignores the interval asked for and sleeps 5 ms, so a changed list is noticed quickly.
        init.drive_sources.wait = [](std::chrono::milliseconds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        };
        app = app_new(std::move(init));
        app->job_starter.reset();
        test::settle_listings(*app);
        // The watcher has read the roots it starts from.
        for (int i = 0; i < 1000; ++i) {
            {
                // The lock ends with this block, before the sleep; held through it, it would keep
                // the watcher out of drive_roots for most of the wait.
                std::lock_guard lk(m);
                if (listings > 0) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The callbacks capture this fixture, so the app is destroyed while the mutex and the list
    // still exist.
    void TearDown() override { app.reset(); }

    void set_roots(std::vector<std::string> r) {
        std::lock_guard lk(m);
        roots = std::move(r);
    }
    // Frames until the watcher's message has been taken.
    void frames_until(const std::function<bool()>& done) {
        // Gives up after 400 rounds, at least 0.8 s of sleeping, and reports nothing itself; the
        // caller's expectations then fail.
        for (int i = 0; i < 400 && !done(); ++i) {
            ui.frame(*app, window);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::mutex m;
    int listings = 0;
    std::vector<std::string> roots;
    test::TempFolder scratch_{"drives"};
    std::string dir, stick;
    test::HeadlessUi ui;
    test::FakeWindow window;
    std::unique_ptr<App> app;
};

TEST_F(DriveChangesTest, PluggedInShowsAnOpenButtonPulledOutMovesTabsToThisPc) {
    set_roots({"/", stick});
    frames_until([&] { return !app->toast.empty(); });
    EXPECT_EQ(app->toast.message, "Device connected: Local Disk (STICK)");
    ASSERT_TRUE(app->toast.action);
    EXPECT_EQ(app->toast.action->label, "Open");
    EXPECT_EQ(app->toast.action->command, Command::with_path(CommandId::Navigate, stick));

    // Without clearing the first notification the next wait would end at once and read the old
    // message.
    app->toast = Toast{};
    set_roots({"/"});
    frames_until([&] { return !app->toast.empty(); });
    EXPECT_EQ(app->toast.message, "Device STICK removed");
    EXPECT_FALSE(app->toast.action);
    EXPECT_EQ(app->panes[0].tabs[0].location, "");   // was on the stick
    EXPECT_EQ(app->panes[1].tabs[0].location, dir);  // elsewhere: untouched
}

}  // namespace
}  // namespace varnwick
