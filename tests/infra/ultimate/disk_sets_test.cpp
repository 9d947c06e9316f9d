// Disk set rules without a device: which selections make a set, when the
// first mount may start, and what a command's result does to the sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/language.hpp"
#include "infra/ultimate/disk_sets.hpp"
#include "infra/ultimate/ultimate_control.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// The server the selections are compared with. An FTP address without a port means 21, so it
// matches, while one with :2121 does not.
const RemoteServer kSetPane{"u", "c64.lan", 21, RemoteProtocol::Ftp};

// Every call makes a client object of its own, even though host and port are the same. The result
// tests use this to show that sets belong to a client object and not to an address.
std::shared_ptr<UltimateClient> disk_set_client() {
    auto c = ultimate_client_new("c64.lan", 80, "");
    EXPECT_TRUE(c.ok());
    return *c;
}

// The entry takes the file name first and the folder second. Both are strings, so swapping them
// would still compile.
UltimateDriveEntry disk_set_entry(UltimateDrive drive, bool enabled, std::string file, std::string folder) {
    return UltimateDriveEntry{std::move(file), std::move(folder), 8, drive, enabled};
}

// A status whose drive list was read. The same member can hold a message instead, as the failed
// status further down does.
UltimateStatus status_with(std::vector<UltimateDriveEntry> drives) {
    UltimateStatus s;
    s.drives = UltimateDriveStatus{std::move(drives), std::nullopt, std::nullopt, std::nullopt};
    return s;
}

// Paths are compared after their dots are resolved: /Usb0/x/../a.d64 becomes /Usb0/a.d64, which
// leaves one image and no set. Host, port and protocol must be those of the pane, and a local path
// does not qualify.
TEST(DiskSetBuild, OnlyTwoOrMoreDifferentImagesOfThePanesServerMakeASet) {
    struct Case {
        std::vector<std::string> items;
        bool made;
    };
    const std::vector<Case> cases{
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftp://u@c64.lan/Usb0/Диск 2 🎮.d64"}, true},
        {{"ftp://u@c64.lan/Usb0/a.d64"}, false},
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftp://u@c64.lan/Usb0/x/../a.d64"}, false},  // one path twice
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftp://u@c64.lan/Usb0/game.prg"}, false},
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftp://u@other.lan/Usb0/b.d64"}, false},
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftp://u@c64.lan:2121/Usb0/b.d64"}, false},
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftps://u@c64.lan/Usb0/b.d64"}, false},
        {{"ftp://u@c64.lan/Usb0/a.d64", "/home/me/b.d64"}, false},
        {{"ftp://u@c64.lan/Usb0/a.d64", "ftp://u@c64.lan/Usb0/b?.d64"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.back());
        const auto set = disk_set_build(c.items, kSetPane);
        EXPECT_EQ(set.has_value(), c.made);
        if (set) {
            // These values fit the one selection that makes a set; a second good case would need
            // its own expected images.
            EXPECT_EQ(set->images, (std::vector<std::string>{"/Usb0/a.d64", "/Usb0/Диск 2 🎮.d64"}));
            EXPECT_EQ(set->drive, UltimateDrive::A);
            EXPECT_EQ(set->selected, 0u);
        }
    }
    // Both images match their pane here, so it is the SFTP protocol itself that is refused.
    EXPECT_FALSE(disk_set_build({"sftp://u@c64.lan/a.d64", "sftp://u@c64.lan/b.d64"},
                                RemoteServer{"u", "c64.lan", 22, RemoteProtocol::Sftp}));
}

TEST(DiskSetFirstMount, TheDriveDecidesWhetherAndHowTheFirstDiskMounts) {
    const auto device = disk_set_client();
    const PendingDiskSet pending{{"/Usb0/a.d64", "/Usb0/b.d64"}, 0, UltimateDrive::A};
    // The running set stands at index 1, y.d64. The drive reports Y.D64 in /usb0/, which matches
    // regardless of case, and the expected path comes back in the set's own spelling.
    std::vector<DiskSet> sets{DiskSet{std::size_t{1}, {"/Usb0/x.d64", "/Usb0/y.d64"}, device, UltimateDrive::A}};
    struct Case {
        const char* name;
        std::optional<UltimateStatus> status;
        bool allowed;
        std::optional<std::string> expected;
        std::optional<std::string> line;
    };
    // Reading the drives failed, so the user is shown the reason and the mount is held back.
    UltimateStatus failed;
    failed.drives = Message::outside("Ultimate HTTP request failed: timeout");
    const std::vector<Case> cases{
        {"empty drive", status_with({disk_set_entry(UltimateDrive::A, true, "", "")}), true, std::nullopt, std::nullopt},
        {"the old set's disk", status_with({disk_set_entry(UltimateDrive::A, true, "Y.D64", "/usb0/")}), true,
         "/Usb0/y.d64", std::nullopt},
        {"another disk", status_with({disk_set_entry(UltimateDrive::A, true, "z.d64", "/Usb0/")}), false, std::nullopt,
         "Eject the current image from Drive A in C64 Ultimate before starting this set."},
        {"disabled", status_with({disk_set_entry(UltimateDrive::A, false, "", "")}), false, std::nullopt,
         "Drive A is disabled or unavailable."},
        {"missing", status_with({disk_set_entry(UltimateDrive::B, true, "", "")}), false, std::nullopt,
         "Drive A is disabled or unavailable."},
        {"unread", failed, false, std::nullopt, "Drive status unavailable: Ultimate HTTP request failed: timeout"},
        {"no snapshot", std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null status means that no snapshot has arrived yet: the mount is not allowed, but
        // there is no line to show either.
        const auto m = disk_set_first_mount(pending, device.get(), c.status ? &*c.status : nullptr, sets);
        EXPECT_EQ(m.allowed, c.allowed);
        EXPECT_EQ(m.expected, c.expected);
        EXPECT_EQ(m.line ? std::optional<std::string>(test::english(*m.line)) : std::nullopt, c.line);
    }
}

TEST(DiskSetResults, ResultsMoveOrStopOnlyTheSetsOfTheirDeviceAndDrive) {
    const auto device = disk_set_client();
    const auto other = disk_set_client();
    const std::vector<std::string> images{"/Usb0/a.d64", "/Usb0/b.d64", "/Usb0/c.d64"};
    // Three sets that differ in drive or client, so a result that reaches too far shows up in a
    // neighbour's position. Each case starts from new ones, because applying a result changes them
    // in place.
    auto fresh = [&] {
        return std::vector<DiskSet>{DiskSet{std::size_t{1}, images, device, UltimateDrive::A},
                                    DiskSet{std::size_t{0}, images, device, UltimateDrive::B},
                                    DiskSet{std::size_t{0}, images, other, UltimateDrive::A}};
    };
    // An unset position means the set has stopped; its images stay in the list.
    auto positions = [](const std::vector<DiskSet>& sets) {
        std::vector<std::optional<std::size_t>> p;
        for (const auto& s : sets) p.push_back(s.position);
        return p;
    };
    using P = std::vector<std::optional<std::size_t>>;
    struct Case {
        const char* name;
        PendingDriveChange change;
        bool success;
        P after;
    };
    // A failed eject still stops the set on its drive, while a failed mount or power off leaves
    // the positions alone. A successful mount looks its image up in the set: c.d64 is at index 2,
    // so A moves from 1 to 2, and z.d64 is not there, so A stops. Power off stops both drives of
    // this client but not the other client's.
    const std::vector<Case> cases{
        {"failed eject", DriveChangeDrive{UltimateDrive::A}, false, P{std::nullopt, 0, 0}},
        {"file mount into B", DriveChangeDrive{UltimateDrive::B}, true, P{1, std::nullopt, 0}},
        {"power off", DriveChangePowerOff{}, true, P{std::nullopt, std::nullopt, 0}},
        {"failed power off", DriveChangePowerOff{}, false, P{1, 0, 0}},
        {"next disk", DriveChangeMount{"/Usb0/c.d64", "/Usb0/b.d64", UltimateDrive::A}, true, P{2, 0, 0}},
        {"failed mount", DriveChangeMount{"/Usb0/c.d64", "/Usb0/b.d64", UltimateDrive::A}, false, P{1, 0, 0}},
        {"image outside the set", DriveChangeMount{"/Usb0/z.d64", "/Usb0/b.d64", UltimateDrive::A}, true,
         P{std::nullopt, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sets = fresh();
        std::optional<PendingDiskSet> none;
        disk_sets_apply_result(sets, device, c.change, c.success, none, nullptr);
        EXPECT_EQ(positions(sets), c.after);
    }

    // A pending set replaces the device's set for its drive on its first mount.
    auto sets = fresh();
    // The new set's position comes from the mounted image, n1.d64 at index 0, not from the 1 given
    // here.
    std::optional<PendingDiskSet> pending = PendingDiskSet{{"/Usb0/n1.d64", "/Usb0/n2.d64"}, 1, UltimateDrive::A};
    disk_sets_apply_result(sets, device, DriveChangeMount{"/Usb0/n1.d64", std::nullopt, UltimateDrive::A}, true, pending,
                           nullptr);
    EXPECT_FALSE(pending);
    // Still three: the old set for drive A is gone and the new one was added at the end.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets.back().images, (std::vector<std::string>{"/Usb0/n1.d64", "/Usb0/n2.d64"}));
    EXPECT_EQ(sets.back().position, std::optional<std::size_t>(0));
    // The result points into the vector, so it must not be used after the vector changes.
    EXPECT_EQ(disk_set_find(sets, device.get(), UltimateDrive::A), &sets.back());

    // A snapshot whose drive shows another image stops the set.
    sets = fresh();
    // Drive A shows b.d64, which is index 1 as the set says, so that set goes on. Drive B shows
    // q.d64, which is not in its set. With no drive change to apply, the snapshot alone decides.
    const UltimateStatus shown = status_with({disk_set_entry(UltimateDrive::A, true, "b.d64", "/Usb0/"),
                                              disk_set_entry(UltimateDrive::B, true, "q.d64", "/Usb0/")});
    std::optional<PendingDiskSet> none;
    disk_sets_apply_result(sets, device, DriveChangeNone{}, true, none, &shown);
    EXPECT_EQ(positions(sets), (P{1, std::nullopt, 0}));
}

TEST(DiskSetNavigationRows, ButtonsFollowThePositionAndTheDrive) {
    const auto device = disk_set_client();
    DiskSet set{std::size_t{0}, {"/Usb0/a.d64", "/Usb0/b.d64"}, device, UltimateDrive::A};
    auto nav = disk_set_navigation(set, disk_set_entry(UltimateDrive::A, true, "a.d64", "/Usb0/"));
    // Positions count from 0 and the text from 1. At the first disk there is no previous one, and
    // the next request carries the image now in the drive as the one expected there.
    EXPECT_EQ(test::russian(nav.text), "Диск 1 из 2");
    EXPECT_FALSE(nav.previous);
    ASSERT_TRUE(nav.next);
    EXPECT_EQ(*nav.next, (DiskSetMountRequest{"/Usb0/b.d64", std::string("/Usb0/a.d64"), UltimateDrive::A}));
    EXPECT_FALSE(nav.first);

    // The set still has position 0, but the empty drive makes it inactive. It then offers its
    // first disk, with no image expected in the drive.
    nav = disk_set_navigation(set, disk_set_entry(UltimateDrive::A, true, "", ""));
    EXPECT_EQ(test::russian(nav.text), "Набор дисков (2) неактивен.");
    ASSERT_TRUE(nav.first);
    EXPECT_EQ(*nav.first, (DiskSetMountRequest{"/Usb0/a.d64", std::nullopt, UltimateDrive::A}));
}

}  // namespace
