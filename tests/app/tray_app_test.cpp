// The tray icon in the running application, with a private session bus and
// a watcher of our own: a click on the icon brings the window forward, the
// menu's Exit closes the program, and closing the window hides it only while
// a tray shows the icon.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app_test_support.hpp"
#include "platform/tray/tray_peers.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

struct TrayApp : ::testing::Test, test::HeadlessAppDriver {
    test::SmallTree dir;
    testing::TrayBus bus;

    void start_app(bool tray_icon, bool close_to_tray) {
        app = test::make_test_app(dir.path);
        app->desktop_tray = true;
        app->settings.tray_icon = tray_icon;
        app->settings.close_to_tray = close_to_tray;
        frames(1);
    }
    void TearDown() override { app.reset(); }

    // Frames until `done` holds or a few seconds passed.
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < 300; ++i) {
            frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void close_window() { ui.frame(*app, window, true); }
};

TEST_F(TrayApp, ClicksOnTheIconAndItsMenuReachTheWindow) {
    testing::StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    start_app(true, false);
    ASSERT_TRUE(watcher.wait_for_items(1));
    ASSERT_TRUE(frames_until([&] { return app->tray_icon_present; }));

    testing::TrayHostCalls host;
    const std::string item = watcher.items().front();
    const int raises = window.raises;
    ASSERT_TRUE(host.activate(item));
    EXPECT_TRUE(frames_until([&] { return window.raises > raises; })) << "the window did not come forward";

    const auto rows = host.menu(item);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, "Open Varnwick");
    EXPECT_EQ(rows[2].second, "Exit");
    const int closes = window.close_requests;
    ASSERT_TRUE(host.click(item, rows[2].first));
    EXPECT_TRUE(frames_until([&] { return window.close_requests > closes; })) << "Exit did not close the window";
}

TEST_F(TrayApp, CloseHidesTheWindowOnlyWhileATrayShowsTheIcon) {
    {
        testing::StatusNotifierWatcher watcher;
        ASSERT_TRUE(watcher.ok());
        start_app(false, true);
        ASSERT_TRUE(frames_until([&] { return app->tray_icon_present; }));
        close_window();
        EXPECT_EQ(window.hides, 1) << "close to tray with a tray: hidden";
        EXPECT_EQ(window.close_cancels, 1);
    }
    // The tray host went away: closing closes.
    ASSERT_TRUE(frames_until([&] { return !app->tray_icon_present; }));
    close_window();
    EXPECT_EQ(window.hides, 1) << "hidden for good without a tray to bring it back";
    EXPECT_EQ(window.close_cancels, 1);
}

TEST_F(TrayApp, WithBothTraySettingsOffNoIconIsOffered) {
    testing::StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    start_app(false, false);
    frames(5);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(watcher.items().empty());
    EXPECT_FALSE(app->tray);
    // Turned on in the settings: the icon appears.
    app->settings.tray_icon = true;
    ASSERT_TRUE(frames_until([&] { return app->tray_icon_present; }));
    EXPECT_EQ(watcher.items().size(), 1u);
}

}  // namespace
}  // namespace varnwick
