// The tray icon against a private session bus and a watcher of our own: it
// registers, answers a host's clicks and menu, comes back when the tray host
// restarts, and is simply not shown when there is no tray.
#include "platform/tray_icon.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/tray/tray_peers.hpp"
#include "support/message_words.hpp"

namespace varnwick::platform {
namespace {

using namespace std::chrono_literals;

TrayIconLook tray_test_look() {
    TrayIconLook look;
    look.tooltip = "Varnwick — файловый менеджер";
    look.open_label = "Открыть Varnwick";
    look.exit_label = "Выход";
    look.size = 24;
    // Four bytes per pixel, 24 * 24 * 4 = 2304 in all; the host must later report the same size.
    look.rgba.assign(24 * 24 * 4, 0x80);
    return look;
}

struct TrayEvents {
    std::mutex lock;
    std::vector<TrayEvent> seen;
    // The returned function keeps a pointer to this object, which therefore has to outlive the
    // icon: tests declare it before the icon.
    std::function<void(TrayEvent)> sink() {
        return [this](TrayEvent e) {
            std::lock_guard lk(lock);
            seen.push_back(e);
        };
    }
    // Polls for about five seconds, 500 times 10 ms. It returns a copy made under the lock, and on
    // a timeout whatever has come so far, so the comparison in the test shows what is missing.
    std::vector<TrayEvent> wait_for(std::size_t n) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lk(lock);
                if (seen.size() >= n) return seen;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lk(lock);
        return seen;
    }
};

// Waits for either state, up to about five seconds; false means the state was never seen.
bool tray_wait_shown(const TrayIcon& tray, bool wanted) {
    for (int i = 0; i < 500; ++i) {
        if (tray.shown() == wanted) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(TrayIcon, RegistersAndAnswersTheHostsClickAndMenu) {
    // Declared first and so destroyed last: the watcher and the icon still have their bus while
    // they shut down.
    testing::TrayBus bus;
    testing::StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.ok());
    TrayEvents events;
    auto tray = TrayIcon::start(tray_test_look(), events.sink());
    ASSERT_TRUE(tray.ok()) << test::english(tray.error());
    ASSERT_TRUE(watcher.wait_for_items(1));
    EXPECT_EQ(watcher.items().front(), tray.value()->bus_name());
    EXPECT_TRUE(tray_wait_shown(*tray.value(), true));

    testing::TrayHostCalls host;
    const std::string item = tray.value()->bus_name();
    EXPECT_EQ(host.tooltip(item), "Varnwick — файловый менеджер");
    EXPECT_EQ(host.pixmap(item), std::make_tuple(24, 24, std::size_t{24 * 24 * 4}));
    const auto rows = host.menu(item);
    // A row is a pair of the id to click and its label; the separator's label reads "-".
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, "Открыть Varnwick");
    EXPECT_EQ(rows[1].second, "-");
    EXPECT_EQ(rows[2].second, "Выход");

    EXPECT_TRUE(host.activate(item));
    EXPECT_TRUE(host.click(item, rows[0].first));
    EXPECT_TRUE(host.click(item, rows[1].first));  // the separator does nothing
    EXPECT_TRUE(host.click(item, rows[2].first));
    // Four calls give three events. Exit is clicked after the separator, so an event from the
    // separator would show up before it in this list.
    EXPECT_EQ(events.wait_for(3), (std::vector<TrayEvent>{TrayEvent::Activate, TrayEvent::Open, TrayEvent::Exit}));

    tray.value()->set_texts("Varnwick — file manager", "Open Varnwick", "Exit");
    // set_texts offers nothing to wait on, so the new texts get a moment to reach what the host
    // reads.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.tooltip(item), "Varnwick — file manager");
    EXPECT_EQ(host.menu(item)[0].second, "Open Varnwick");
}

TEST(TrayIcon, RegistersAgainWhenTheTrayHostRestarts) {
    testing::TrayBus bus;
    // Held by pointer so that the watcher can end and be replaced while the icon lives on.
    auto watcher = std::make_unique<testing::StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->ok());
    auto tray = TrayIcon::start(tray_test_look(), {});
    ASSERT_TRUE(tray.ok()) << test::english(tray.error());
    ASSERT_TRUE(watcher->wait_for_items(1));
    ASSERT_TRUE(tray_wait_shown(*tray.value(), true));

    watcher.reset();  // the host goes away with its watcher
    EXPECT_TRUE(tray_wait_shown(*tray.value(), false)) << "still counted as shown without a tray";
    watcher = std::make_unique<testing::StatusNotifierWatcher>();
    ASSERT_TRUE(watcher->ok());
    // The new watcher knows nothing of the earlier registration, so an item here means that the
    // icon registered again by itself.
    ASSERT_TRUE(watcher->wait_for_items(1)) << "the item did not come back to the new watcher";
    EXPECT_EQ(watcher->items().front(), tray.value()->bus_name());
    EXPECT_TRUE(tray_wait_shown(*tray.value(), true));
}

TEST(TrayIcon, WithoutATrayNothingIsShownAndTheIconAppearsWithALateHost) {
    testing::TrayBus bus;
    const auto started = std::chrono::steady_clock::now();
    auto tray = TrayIcon::start(tray_test_look(), {});
    ASSERT_TRUE(tray.ok()) << test::english(tray.error());
    // A missing tray is no error, and start must not wait for one to appear.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "start waited for a tray";
    std::this_thread::sleep_for(200ms);
    // The pause before this gives a wrong change to "shown" time to happen.
    EXPECT_FALSE(tray.value()->shown());

    testing::StatusNotifierWatcher late;
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late.wait_for_items(1));
    EXPECT_TRUE(tray_wait_shown(*tray.value(), true));
}

TEST(TrayIcon, WithoutASessionBusStartingFails) {
    testing::TrayBus bus;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnwick-no-bus", 1);
    // Unlike a missing tray, a bus that cannot be reached makes start fail: the socket path set
    // above does not exist.
    auto tray = TrayIcon::start(tray_test_look(), {});
    EXPECT_FALSE(tray.ok());
}

}  // namespace
}  // namespace varnwick::platform
