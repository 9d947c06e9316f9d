/*
 * Checks how the device layer finds devices by name, lists them and talks to them, with a fake
 * device world in place of hardware. Each test first creates an MtpWorld and fills its fake with
 * devices. The layer works from a remembered list that mtp_refresh_devices renews, while
 * remote_open looks again when a name is missing from it. A connection is opened at the first real
 * request, so the fake's counters show when and how often a device was touched.
 */
#include <gtest/gtest.h>

#include <thread>

#include "infra/mtp/mtp_devices.hpp"
#include "infra/mtp/mtp_items.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/remote_access/remote_backend.hpp"
#include "mtp_world.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using test::MtpWorld;

// For MTP the device name takes the place of the host.
RemoteServer device(const std::string& name) { return RemoteServer{"", name, 0, RemoteProtocol::Mtp}; }

TEST(MtpDevices, AMissingDeviceIsLookedForOnceAndNamed) {
    MtpWorld world;
    auto opened = remote_open("mtp://Phone/DCIM");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind, ErrorKind::NotConnected);
    EXPECT_EQ(test::english(opened.error()), "Device “Phone” is not connected");
    // A failed open costs exactly one look for devices, not a retry loop.
    EXPECT_EQ(world.fake->detects, 1);

    EXPECT_EQ(test::russian(remote_open("mtp://Phone/").error().message), "Устройство «Phone» не подключено");
}

TEST(MtpDevices, ListKeepsUsableNamesInOrderAndMatchesAsciiCaseOnly) {
    MtpWorld world;
    // The count at the end of the key keeps the two phones named "Pixel 7" apart: the first
    // becomes "usb:Pixel 70" and the last "usb:Pixel 75".
    for (const char* name : {"Pixel 7", "", "a/b", "a\\b", "Ärger", "Pixel 7"})
        world.fake->add_device(name, std::string("usb:") + name + std::to_string(world.fake->order_.size()));
    mtp_refresh_devices();
    // The empty name and the two with a slash or backslash are dropped, as they could not stand as
    // one part of a location. Duplicates both stay.
    EXPECT_EQ(mtp_device_roots(), (std::vector<Location>{"mtp://Pixel 7/", "mtp://Ärger/", "mtp://Pixel 7/"}));
    // The file services show the same roots in This PC.
    EXPECT_EQ(remote_backend_new()->mtp_device_roots(), mtp_device_roots());

    struct Case {
        const char* host;
        bool connected;
    };
    // Only A to Z are folded, so "äRGER" does not match "Ärger", and a mere beginning such as
    // "Pixel" is no match either.
    for (const Case& c : {Case{"Pixel 7", true}, Case{"PIXEL 7", true}, Case{"pixel 7", true}, Case{"Ärger", true},
                          Case{"äRGER", false}, Case{"Pixel", false}}) {
        EXPECT_EQ(mtp_is_connected(device(c.host)), c.connected) << c.host;
    }
    // Two devices of one name: the first one answers.
    auto found = mtp_find_device(device("pixel 7"));
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->key, "usb:Pixel 70");
}

TEST(MtpDevices, APluggedDeviceCountsOnlyAfterARefreshAndAnUnpluggedOneStopsAnswering) {
    MtpWorld world;
    mtp_refresh_devices();
    world.fake->add_device("Camera", "usb:1");
    world.fake->add_storage("usb:1", 0x10001, "Card");
    // The list was refreshed before the camera was added, and asking whether it is connected does
    // not look again.
    EXPECT_FALSE(mtp_is_connected(device("Camera")));
    EXPECT_TRUE(server_is_connected(device("Camera")) == false);
    // Opening looks again once and then finds it.
    ASSERT_TRUE(remote_open("mtp://Camera/Card").ok());
    EXPECT_TRUE(mtp_is_connected(device("Camera")));

    ASSERT_TRUE(mtp_list(device("Camera"), "/", CancelFlag()).ok());
    // The listing above has already brought the device's own thread into play, so the change is
    // made under the lock.
    world.fake->with("usb:1", [](test::FakeMtpDevice& d) { d.attached = false; });
    mtp_refresh_devices();
    EXPECT_TRUE(mtp_device_roots().empty());
    auto listed = mtp_list(device("Camera"), "/Card", CancelFlag());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::NotConnected);
}

TEST(MtpDevices, OpeningNeverAsksTheDeviceAndAMissingPathShowsOnFirstUse) {
    MtpWorld world;
    world.fake->add_device("Phone", "usb:1");
    world.fake->add_storage("usb:1", 0x10001, "Internal");
    auto handle = remote_open("mtp://phone/Internal/Nope");
    // Success means just that the name is known, here in another letter case. The missing folder
    // goes unnoticed and the device stays unopened until the listing below.
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(handle->path, "/Internal/Nope");
    EXPECT_EQ(world.fake->with("usb:1", [](test::FakeMtpDevice& d) { return d.opens; }), 0);

    auto listed = remote_list(*handle, CancelFlag());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::NotFound);
    // The error repeats the location as it was typed, with "phone" and not the device's own
    // spelling.
    EXPECT_EQ(test::english(listed.error()), "mtp://phone/Internal/Nope");
}

TEST(MtpDevices, LocationsNameTheDeviceAndANormalPath) {
    auto parsed = parse_remote_location("MTP://Phone/a/../b/./c");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->server.protocol, RemoteProtocol::Mtp);
    EXPECT_EQ(parsed->server.host, "Phone");
    // The ".." cancels "a" and the "." is dropped. The scheme is matched in any letter case, while
    // the host keeps its own.
    EXPECT_EQ(parsed->path, "/b/c");
}

TEST(MtpDevices, ADeviceHeldByAnotherProgramSaysSoAndOpensOnceFreed) {
    MtpWorld world;
    world.fake->add_device("Phone", "usb:1").held_elsewhere = true;
    world.fake->add_storage("usb:1", 0x10001, "Internal");
    auto listed = mtp_list(device("Phone"), "/", CancelFlag());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(test::english(listed.error()),
              "The device “Phone” could not be opened. Another program may be using it (for example the desktop's "
              "own connection to phones); close it and try again.");

    // No refresh follows, so the failed open must not be remembered: the next request has to try
    // again.
    world.fake->with("usb:1", [](test::FakeMtpDevice& d) { d.held_elsewhere = false; });
    ASSERT_TRUE(mtp_list(device("Phone"), "/", CancelFlag()).ok());
}

TEST(MtpDevices, EachDeviceIsOpenedOnceAndUsedFromItsOwnThread) {
    MtpWorld world;
    for (const char* key : {"usb:1", "usb:2"}) {
        world.fake->add_device(std::string("Dev ") + key, key);
        // Both devices use the same storage id on purpose, so requests must be kept apart by
        // device.
        world.fake->add_storage(key, 0x10001, "Internal");
        world.fake->add_file(key, 0x10001, kMtpStorageTop, "f.txt", "x");
    }
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    // Eight callers make 20 requests each, split evenly: 80 per device, arriving from four threads
    // at a time. This puts the first open under contention.
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&, i] {
            const RemoteServer server = device(i % 2 ? "Dev usb:1" : "Dev usb:2");
            for (int k = 0; k < 20; ++k)
                if (!mtp_metadata(server, "/Internal/f.txt").ok()) ++failures;
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<std::thread::id> all;
    for (const char* key : {"usb:1", "usb:2"}) {
        world.fake->with(key, [&](test::FakeMtpDevice& d) {
            EXPECT_EQ(d.opens, 1) << key;
            // One open and one thread per device, despite four callers.
            EXPECT_EQ(d.threads.size(), 1u) << key;
            all.insert(d.threads.begin(), d.threads.end());
        });
    }
    // Two distinct ids in the merged set show that the devices do not share a thread.
    EXPECT_EQ(all.size(), 2u);
}

}  // namespace
}  // namespace varnwick
