/*
 * Checks that a background watcher turns changes in the listed drives and devices into DriveChange
 * messages. In most tests its thread calls functions the test supplies: lists of roots, a wait
 * between passes and, for slow devices, a fingerprint and a refresh. The test changes the data
 * behind them under a mutex and reads the messages from the handle's receiver. One change is
 * received before an opposite one is made, since two that cancel out between passes leave no
 * difference to report.
 */
#include "infra/drive_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/worker.hpp"

namespace varnwick {
namespace {

using Roots = std::vector<std::string>;

// A change holds the added roots, the removed roots and a flag for the first list, which a
// comparison leaves false. Order alone is not a change: / and /home in either order give nothing,
// while swapping /mnt/a and /mnt/b for /mnt/c and /mnt/d fills both lists of one message.
TEST(DriveRootsDiff, ReportsAddedAndRemovedInListingOrder) {
    struct Case {
        const char* name;
        Roots before, now;
        std::optional<DriveChange> expected;
    };
    const Case cases[] = {
        {"same roots", {"/", "/home"}, {"/", "/home"}, std::nullopt},
        {"only the order changed", {"/", "/home"}, {"/home", "/"}, std::nullopt},
        {"stick plugged in",
         {"/", "/home"},
         {"/", "/home", "/media/u/STICK"},
         DriveChange{{"/media/u/STICK"}, {}, false}},
        {"stick pulled out", {"/", "/media/u/STICK"}, {"/"}, DriveChange{{}, {"/media/u/STICK"}, false}},
        {"swap in one pass",
         {"/", "/mnt/a", "/mnt/b"},
         {"/", "/mnt/c", "/mnt/d"},
         DriveChange{{"/mnt/c", "/mnt/d"}, {"/mnt/a", "/mnt/b"}, false}},
        {"from nothing", {}, {"/"}, DriveChange{{"/"}, {}, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(diff_drive_roots(c.before, c.now), c.expected) << c.name;
}

// A scripted world: the test changes the roots, the watcher sees them.
struct FakeWorld {
    std::mutex m;
    Roots drives{"/"};
    Roots devices;

    // The functions keep a pointer to this object, so it must stay in place for as long as a
    // watcher may call them. They run on the watcher's thread, hence the lock.
    DriveWatchSources sources() {
        DriveWatchSources s;
        s.drive_roots = [this] {
            std::lock_guard lk(m);
            return drives;
        };
        s.device_roots = [this] {
            std::lock_guard lk(m);
            return devices;
        };
        // True reports that the mount table changed, so the drives are listed again after each
        // wait.
        s.wait = [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
        return s;
    }
};

DriveChange receive(Receiver<DriveChange>& r) {
    DriveChange c;
    EXPECT_EQ(r.recv_timeout(c, std::chrono::seconds(5)), RecvStatus::Value);
    return c;
}

TEST(DriveWatcher, AnnouncesStartDevicesThenEachChange) {
    FakeWorld world;
    world.devices = {"mtp://phone"};
    RepaintNotifier repaint;
    int repaints = 0;
    std::mutex rm;
    repaint.attach([&] {
        std::lock_guard lk(rm);
        ++repaints;
    });
    auto handle = start_drive_watcher(std::chrono::milliseconds(5), repaint, world.sources());

    // Only the device is in the first message: the / that was there at the start is the baseline
    // and is not announced.
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"mtp://phone"}, {}, true}));
    {
        std::lock_guard lk(world.m);
        world.drives.push_back("/media/u/STICK");
    }
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"/media/u/STICK"}, {}, false}));
    {
        std::lock_guard lk(world.m);
        world.drives = {"/"};
    }
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{}, {"/media/u/STICK"}, false}));
    // The repaint follows each send; give the last one a moment.
    int seen = 0;
    for (int i = 0; i < 200 && seen < 3; ++i) {
        {
            std::lock_guard lk(rm);
            seen = repaints;
        }
        if (seen < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(seen, 3);
    // The callback refers to locals of this test, so it is taken off before they go.
    repaint.unhook();
}

TEST(DriveWatcher, NoDevicesAtStartSendsNothingUntilAChange) {
    FakeWorld world;
    auto handle = start_drive_watcher(std::chrono::milliseconds(5), RepaintNotifier{}, world.sources());
    DriveChange c;
    EXPECT_EQ(handle.receiver.recv_timeout(c, std::chrono::milliseconds(60)), RecvStatus::Empty);
}

TEST(DriveWatcher, DrivesAreListedAgainOnlyWhenTheMountTableChanged) {
    FakeWorld world;
    std::atomic<int> drive_listings{0};
    std::atomic<int> device_listings{0};
    auto sources = world.sources();
    // The functions are copied out first and captured by value, so the counting wrappers call them
    // and not themselves. The counters are atomic because the watcher's thread raises them while
    // the test reads.
    auto drive_roots = sources.drive_roots;
    auto device_roots = sources.device_roots;
    sources.drive_roots = [&, drive_roots] {
        ++drive_listings;
        return drive_roots();
    };
    sources.device_roots = [&, device_roots] {
        ++device_listings;
        return device_roots();
    };
    sources.wait = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
        return false;  // no mount or unmount
    };
    auto handle = start_drive_watcher(std::chrono::milliseconds(5), RepaintNotifier{}, sources);
    // Past the start and at least one pass of the loop.
    for (int i = 0; i < 1000 && device_listings.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard lk(world.m);
        world.devices = {"mtp://phone"};
    }
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"mtp://phone"}, {}, false}));
    // Devices are compared even when the wait reports no mount, so the phone was announced; the
    // single drive listing is the one made at the start.
    EXPECT_EQ(drive_listings.load(), 1);
}

// A device layer that sees a change of the USB devices only after a few
// looks, as a phone that is still starting up.
struct SlowDeviceLayer {
    std::mutex m;
    std::u16string usb = u"hub";
    Roots attached;
    Roots seen;
    int looks_until_seen = 0;
    int refreshes = 0;

    // Adding a + makes the fingerprint differ from the earlier ones (hub, hub+, hub++), which is
    // what tells the watcher to look. The new devices stay out of seen until enough refreshes have
    // run.
    void plug(Roots now, int looks) {
        std::lock_guard lk(m);
        attached = std::move(now);
        looks_until_seen = looks;
        usb += u"+";
    }
    void attach(DriveWatchSources& s) {
        s.device_roots = [this] {
            std::lock_guard lk(m);
            return seen;
        };
        s.device_fingerprint = [this] {
            std::lock_guard lk(m);
            return usb;
        };
        // With looks_until_seen at 3 the calls count down to 2, 1 and 0, and the third one
        // publishes attached; with 0 the first call does.
        s.refresh_devices = [this] {
            std::lock_guard lk(m);
            ++refreshes;
            if (looks_until_seen > 0) --looks_until_seen;
            if (looks_until_seen == 0) seen = attached;
        };
        s.device_settle = std::chrono::milliseconds(1);
    }
    int refresh_count() {
        std::lock_guard lk(m);
        return refreshes;
    }
};

TEST(DriveWatcher, DevicesAreLookedForOnlyWhenTheUsbDevicesChangedAndFollowedUntilSeen) {
    FakeWorld world;
    SlowDeviceLayer layer;
    layer.plug({"mtp://Phone/"}, 0);
    auto sources = world.sources();
    layer.attach(sources);
    auto handle = start_drive_watcher(std::chrono::milliseconds(2), RepaintNotifier{}, sources);
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"mtp://Phone/"}, {}, true}));

    // Passes without a USB change do not ask the device layer.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(layer.refresh_count(), 1);

    // The layer needs three looks to see the camera; the watcher keeps looking.
    layer.plug({"mtp://Phone/", "mtp://Camera/"}, 3);
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"mtp://Camera/"}, {}, false}));
    // One refresh at the start and three to see the camera make 4; once the list had changed the
    // watcher stopped asking.
    EXPECT_EQ(layer.refresh_count(), 4);

    layer.plug({"mtp://Camera/"}, 1);
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{}, {"mtp://Phone/"}, false}));
}

// The device layer is first asked once the first look's wait is over; a
// mount during that wait is announced after the devices found then.
TEST(DriveWatcher, TheFirstDeviceLookWaitsAndAMountMeanwhileIsAnnounced) {
    FakeWorld world;
    SlowDeviceLayer layer;
    layer.plug({"mtp://Phone/"}, 0);
    auto sources = world.sources();
    layer.attach(sources);
    sources.first_device_look = std::chrono::seconds(30);
    std::mutex gate;
    std::condition_variable changed;
    bool waiting = false, released = false;
    std::chrono::milliseconds first_wait{0};
    // Only the first wait blocks, until the test releases it, and its true stands for a mount
    // meanwhile. Later waits pause briefly and return false, so the stick can be found only
    // through that first answer.
    sources.wait = [&, waits = 0](std::chrono::milliseconds d) mutable {
        if (waits++ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return false;
        }
        std::unique_lock lk(gate);
        first_wait = d;
        waiting = true;
        changed.notify_all();
        changed.wait(lk, [&] { return released; });
        return true;
    };
    auto handle = start_drive_watcher(std::chrono::milliseconds(2), RepaintNotifier{}, sources);
    {
        std::unique_lock lk(gate);
        ASSERT_TRUE(changed.wait_for(lk, std::chrono::seconds(5), [&] { return waiting; }));
        EXPECT_EQ(first_wait, std::chrono::seconds(30));
    }
    EXPECT_EQ(layer.refresh_count(), 0);
    {
        std::lock_guard lk(world.m);
        world.drives.push_back("/media/u/STICK");
    }
    {
        std::lock_guard lk(gate);
        // Set under the mutex that the waiter checks it with, or the wake-up could fall between
        // its check and its sleep and be lost. The stick is added before this, so it is there when
        // the wait reports a mount.
        released = true;
    }
    changed.notify_all();
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"mtp://Phone/"}, {}, true}));
    EXPECT_EQ(receive(handle.receiver), (DriveChange{{"/media/u/STICK"}, {}, false}));
    EXPECT_EQ(layer.refresh_count(), 1);
}

TEST(DriveWatcher, StopsWhenTheHandleIsDropped) {
    FakeWorld world;
    // A weak pointer watches the flag without keeping it alive, so its expiry shows that the
    // thread has let go of it too.
    std::weak_ptr<std::atomic<bool>> stop;
    {
        auto handle = start_drive_watcher(std::chrono::milliseconds(5), RepaintNotifier{}, world.sources());
        stop = handle.stop;
    }
    // The thread holds the last reference to the flag until it ends.
    for (int i = 0; i < 200 && !stop.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(stop.expired());
}

// At the program's exit the watcher does not sit out its wait on the mount
// table: the exit wait wakes it.
TEST(DriveWatcher, TheExitWaitEndsItAtOnce) {
    ASSERT_EQ(wait_for_background_workers(std::chrono::seconds(10)), 0u) << "work of earlier cases still running";
    // No sources are given, so the watcher uses its defaults. The handle stays in scope and the
    // interval is 5 minutes, so neither a dropped handle nor a finished interval explains an end
    // within 5 seconds.
    auto handle = start_drive_watcher(std::chrono::minutes(5), RepaintNotifier{});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into its wait
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_background_workers(std::chrono::seconds(10)), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace varnwick
