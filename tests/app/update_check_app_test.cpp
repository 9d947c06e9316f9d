// The Help menu's update check in the running application: the interface
// never waits for the service, a second request while one runs starts
// nothing, and a newer release opens its page through the desktop's opener.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_update_check.hpp"
#include "app/menus/main_menus.hpp"
#include "app/menus/menubar.hpp"
#include "app_test_support.hpp"
#include "infra/update/release_server.hpp"
#include "support/language_guard.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;

// Runs the app against a local HTTPS server and swaps the desktop's opener for a recorder, so no
// browser starts and the tests can count the opened addresses.
struct UpdateCheckApp : ::testing::Test, test::HeadlessAppDriver {
    test::SmallTree dir;
    testing::ReleaseListingServer server;
    std::vector<std::string> opened;

    void SetUp() override {
        // Skipping returns from SetUp with app still null; the test body is not run, and resetting
        // a null pointer in TearDown does nothing.
        if (!server.up()) GTEST_SKIP() << "python3 could not serve HTTPS";
        app = test::make_test_app(dir.path);
        app->open_link = [this](const std::string& address) -> Status {
            opened.push_back(address);
            return {};
        };
        frames(2);
    }
    void TearDown() override { app.reset(); }

    // Hands the menu's output straight to menubar_apply without looking at whether the row is
    // enabled. That is what lets a test ask again while the row is greyed out.
    void ask_from_menu() {
        MenuBarOutput out;
        out.check_updates = true;
        menubar_apply(*app, std::move(out));
    }
    bool check_row_enabled() {
        for (const MenuRow& row : help_menu_rows(menubar_context(*app)))
            if (row.kind == MenuRowKind::CheckUpdates) return row.enabled;
        // ADD_FAILURE records the failure but does not leave the function, so a value still has to
        // be returned.
        ADD_FAILURE() << "no update row in the Help menu";
        return false;
    }
    // The result is taken up while frames are run, so the wait has to draw as well as sleep. The
    // 20-second limit uses the steady clock, which changes to the system time cannot shift.
    void frames_until_checked() {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!update_check_idle(*app) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
            frames(1);
        }
        ASSERT_TRUE(update_check_idle(*app)) << "the check did not end";
    }
};

TEST_F(UpdateCheckApp, ANewerReleaseOpensItsPageOnceEvenWhenAskedTwice) {
    test::LanguageGuard english(Language::English);
    server.put("latest", testing::ReleaseListingServer::record("v0.9.0"));
    app->settings.update_url = server.url("latest");
    ASSERT_TRUE(check_row_enabled());
    ask_from_menu();
    EXPECT_EQ(app->toast.message, "Checking for updates…");
    // No frame has run since the request, so the row must be disabled by the request itself.
    EXPECT_FALSE(check_row_enabled()) << "the row is disabled while a check runs";
    // Asked while the first check is still running. The single address in `opened` below shows
    // that this request led to no second page.
    ask_from_menu();
    frames_until_checked();
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/varnwick/varnwick/releases/tag/v0.9.0"});
    // The tag's leading "v" is dropped in the message but kept in the page address.
    EXPECT_EQ(app->toast.message, "Version 0.9.0 is available. Its release page opens in the browser.");
    EXPECT_FALSE(app->toast.is_error);
    EXPECT_TRUE(check_row_enabled());
}

TEST_F(UpdateCheckApp, TheInterfaceKeepsDrawingWhileTheServiceIsSlowAndLetsGoWhenClosed) {
    test::LanguageGuard russian(Language::Russian);
    app->settings.update_url = server.url("slow");
    ask_from_menu();
    EXPECT_EQ(app->toast.message, "Проверка обновлений…");
    for (int i = 0; i < 20; ++i) frames(1);  // would hang here if the frame waited for the service
    // Still busy after twenty frames, which shows that they were drawn during the wait and not
    // after it.
    EXPECT_FALSE(update_check_idle(*app));
    EXPECT_TRUE(opened.empty());
    // Closing the program drops the check without waiting for the service.
    app.reset();
}

TEST_F(UpdateCheckApp, FailuresAndCurrentVersionsAreToldAndOpenNothing) {
    test::LanguageGuard english(Language::English);
    server.put("same", testing::ReleaseListingServer::record("v0.8.0"));
    server.put("broken", "<!doctype html>");
    // Three endings: the same version is a plain notice, an HTML page arrives but is no release
    // record, and a free port has nobody listening. The last two must be marked as errors.
    const struct {
        std::string address;
        std::string text;
        bool error;
    } cases[] = {
        {server.url("same"), "Varnwick 0.8.0 is up to date.", false},
        {server.url("broken"), "Update check failed: the answer is not a release record", true},
        {"https://127.0.0.1:" + std::to_string(test::free_tcp_port()) + "/latest",
         "Update check failed: the update service cannot be reached", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        app->settings.update_url = c.address;
        ask_from_menu();
        // One app serves all the cases, so each check has to end before the next request, which
        // would otherwise start nothing.
        frames_until_checked();
        EXPECT_EQ(app->toast.message, c.text);
        EXPECT_EQ(app->toast.is_error, c.error);
    }
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace varnwick
