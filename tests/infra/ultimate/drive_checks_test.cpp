// The check that no drive and no IEC partition of the C64 Ultimate is using a
// D64 before it is rewritten, over drive replies as the device sends them.
#include <gtest/gtest.h>

#include "fake_drive_access.hpp"
#include "infra/ultimate/drive_checks.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using testing::FakeDriveAccessScope;
using DeviceMaybeText = std::optional<std::string>;
using DevicePartitionPaths = std::optional<std::vector<std::string>>;

// An absent value and an empty string are different replies here: `""` is a drive that reports
// holding nothing, `std::nullopt` a field the device left out. The "drive without file" row
// depends on that, since a missing file is refused where an empty one passes. Partitions default
// to absent, as only the IEC rows give them.
DriveImageReport device_drive_report(DeviceMaybeText file, DeviceMaybeText path,
                                     DevicePartitionPaths partitions = std::nullopt) {
    return DriveImageReport{std::move(file), std::move(path), std::move(partitions)};
}

// Both strings are present but empty, which the checks read as a drive with no disk in it.
const DriveImageReport kEmptyDriveReport = device_drive_report("", "");

struct DeviceImageUseCase {
    std::string label;
    // One reply is a list of elements, and each element is a list of name and report pairs. The
    // same drive can therefore turn up twice in separate elements, and an element can be empty
    // while the reply is not.
    std::vector<DriveReportElement> drives;
    std::string verdict;  // empty: the image is free
};

// Each row is judged against the one path `/Usb0/Games/game.d64`, so a row differs only in what
// the device replies. Doubt counts as use: a reply that cannot be matched to a drive or a full
// path must give a message, not a free image.
TEST(UltimateImageUnused, DrivesAndPartitionsThatMayUseTheImageRefuseIt) {
    // The wording allows for a mere possibility because `GAME~1.D64` in the same folder cannot be
    // told apart from `game.d64` by name, yet must be refused like a plain match.
    const std::string in_use_a =
        "The image is mounted in Ultimate drive A, or its reported path may refer to the same file. Eject it before "
        "copying into it.";
    const std::string partition =
        "An Ultimate IEC partition references this disk image. Release that partition before copying into it.";
    // Printer and Tape send the same absent fields, so the name alone decides that one is passed
    // over and the other refused. Partitions match by whole path: `/Usb0/Games/game.d64/` and
    // `/Usb0/Games/GAME.D64/sub` hit the image, while `/Usb0/Games` and `/` merely lie above it
    // and leave it free. Drive names ignore case too, so `a` and `A` conflict.
    const std::vector<DeviceImageUseCase> cases = {
        {"both drives empty", {{{"a", kEmptyDriveReport}, {"b", kEmptyDriveReport}}}, ""},
        {"another image in A",
         {{{"a", device_drive_report("other.d64", "/Usb0/Games/")}, {"b", kEmptyDriveReport}}},
         ""},
        // FAT storage: the upper-case name the drive shows is this very file.
        {"same name in upper case",
         {{{"A", device_drive_report("GAME.D64", "/USB0/GAMES/")}, {"b", kEmptyDriveReport}}},
         in_use_a},
        {"short alias", {{{"A", device_drive_report("GAME~1.D64", "/Usb0/Games")}}}, in_use_a},
        {"printer passed over",
         {{{"a", kEmptyDriveReport}, {"Printer Emulation", device_drive_report(std::nullopt, std::nullopt)}}},
         ""},
        {"unknown entry without status",
         {{{"a", kEmptyDriveReport}, {"Tape", device_drive_report(std::nullopt, std::nullopt)}}},
         "The Ultimate did not report usable image or partition status for Tape."},
        {"partition at the image",
         {{{"a", kEmptyDriveReport},
           {"IEC Drive", device_drive_report(std::nullopt, std::nullopt, {{"/Usb0/Games/game.d64/"}})}}},
         partition},
        {"partition inside the image",
         {{{"a", kEmptyDriveReport},
           {"IEC Drive", device_drive_report(std::nullopt, std::nullopt, {{"/Usb0/Games/GAME.D64/sub"}})}}},
         partition},
        {"partition above the image",
         {{{"a", kEmptyDriveReport},
           {"IEC Drive", device_drive_report(std::nullopt, std::nullopt, {{"/Usb0/Games", "/"}})}}},
         ""},
        {"relative partition",
         {{{"a", kEmptyDriveReport}, {"IEC Drive", device_drive_report(std::nullopt, std::nullopt, {{"Games"}})}}},
         "The Ultimate reported an ambiguous IEC partition path for IEC Drive."},
        {"same drive twice in two elements",
         {{{"a", kEmptyDriveReport}}, {{"A", kEmptyDriveReport}}},
         "The Ultimate returned conflicting status entries for A."},
        {"empty element", {{{"a", kEmptyDriveReport}}, {}}, "The Ultimate returned an empty drive status."},
        {"no drives", {}, "The Ultimate did not report any floppy drive image status."},
        {"only the printer",
         {{{"Printer Emulation", device_drive_report(std::nullopt, std::nullopt)}}},
         "The Ultimate did not report any floppy drive image status."},
        {"drive without file",
         {{{"a", device_drive_report(std::nullopt, "/Usb0")}}},
         "The Ultimate did not identify the mounted image in drive a."},
    };
    // The client is only the address of an int, so the fake has to be installed before that client
    // is handed to a check.
    FakeDriveAccessScope scope;
    auto client = testing::fake_ultimate_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scope.access->drives = c.drives;
        // A free image gives no message, which `value_or` turns into the empty verdict of the
        // table.
        EXPECT_EQ(test::english(ultimate_check_image_unused(*client, "/Usb0/Games/game.d64")).value_or(""), c.verdict);
    }
}

TEST(UltimateImageUnused, OnlyAbsoluteD64PathsAreCheckedAndDeviceFailuresPassThrough) {
    FakeDriveAccessScope scope;
    auto client = testing::fake_ultimate_client();
    // With one empty drive in the reply, an accepted path ends in no message, so a message in the
    // table comes from the path itself.
    scope.access->drives = {{{"a", kEmptyDriveReport}}};
    const std::string select = "Select a D64 by its absolute path on the Ultimate.";
    // The first two rows are accepted and cost one drive read each, which makes the 2 expected of
    // `reads` below. The other four must add nothing to it, including `d?sk.d64`, which is
    // absolute and ends in `.d64` but is refused for its wildcard.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/Usb0/disk.d64", ""},
        {"/Usb0/DISK.D64", ""},
        {"/Usb0/prog.prg", select},
        {"Usb0/disk.d64", select},
        {"/", select},
        {"/Usb0/d?sk.d64", "The Ultimate reported a path that cannot identify a single file."},
    };
    for (const auto& [path, verdict] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::english(ultimate_check_image_unused(*client, path)).value_or(""), verdict);
    }
    // A refused path never reaches the device.
    EXPECT_EQ(scope.access->reads, 2);

    // Set only after the read count was compared, because the next call reads the drives once
    // more.
    scope.access->failure = "Ultimate HTTP request failed: Connection refused";
    // Two optionals are compared without `value_or`, so a missing message fails too, and the
    // device's text must arrive unchanged.
    EXPECT_EQ(test::english(ultimate_check_image_unused(*client, "/Usb0/disk.d64")), scope.access->failure);
}

FloppyDriveState floppy_state(DeviceMaybeText file, DeviceMaybeText path, bool enabled = true) {
    return FloppyDriveState{std::move(file), std::move(path), std::uint8_t(8), enabled};
}

// The function under test works on a state and a path alone, so no fake or client is needed. A
// file name is joined to its folder, with or without a closing slash: `DISK.D64` in `/Games/`
// shows `/games/disk.d64`.
TEST(UltimateDriveShowsImage, BothReportedFormsInAnyLetterCase) {
    struct Case {
        FloppyDriveState status;
        std::string path;
        bool shows;
    };
    // A whole path given as the file counts if the folder is empty, is its own folder or repeats
    // the path; `/Other` contradicts it. An empty folder does not stand for the root, only `/`
    // does. In the last four rows folder and file join to exactly the path asked for, and the
    // answer is still no because such a folder name is ambiguous.
    const std::vector<Case> cases = {
        {floppy_state("DISK.D64", "/Games/"), "/games/disk.d64", true},
        {floppy_state("Disk.d64", "/Games"), "/Games/Disk.d64", true},
        {floppy_state("/Games/Disk.d64", "/Games"), "/games/disk.d64", true},  // the whole path as the file
        {floppy_state("/Games/Disk.d64", ""), "/Games/Disk.d64", true},
        {floppy_state("/Games/Disk.d64", "/Games/Disk.d64"), "/Games/Disk.d64", true},
        {floppy_state("/Games/Disk.d64", "/Other"), "/Games/Disk.d64", false},
        {floppy_state("disk.d64", "/"), "/disk.d64", true},
        {floppy_state("disk.d64", "Games"), "/Games/disk.d64", false},  // no leading "/"
        {floppy_state("disk.d64", ""), "/disk.d64", false},
        {floppy_state("DISK.D64", "/Games/", false), "/Games/disk.d64", false},  // switched off
        {floppy_state("disk.d64", "/Games/"), "/Games/disk.d", false},
        {floppy_state("prog.prg", "/Games/"), "/Games/prog.prg", false},  // no disk image
        {floppy_state("disk.d64", "/Ga?es/"), "/Ga?es/disk.d64", false},
        {floppy_state("disk.d64", "/Games./"), "/Games./disk.d64", false},
        {floppy_state("disk.d64", "/Games//"), "/Games//disk.d64", false},
        {floppy_state("disk.d64", "\\Games"), "\\Games/disk.d64", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.image_file.value_or("") + " in " + c.status.image_path.value_or("") + " vs " + c.path);
        EXPECT_EQ(ultimate_drive_shows_image(c.status, c.path), c.shows);
    }
}

// Drive A is asked for in each row. Its entry may sit in any element, but there must be exactly
// one, with both file and folder present.
TEST(UltimateDriveReady, OneCompleteEnabledEntryOfTheDrive) {
    const std::string not_unique = "The Ultimate did not uniquely identify the disk in the selected drive.";
    struct Case {
        std::string label;
        // Each element has a slot for A and then one for B, and `std::nullopt` means that it says
        // nothing about that drive.
        std::vector<FloppySlots> list;
        std::string verdict;  // empty: ready
    };
    // A mounted disk does not stop a drive from being ready, as `x.d64` in the second row shows.
    // Two entries for A are refused even when they are identical.
    const std::vector<Case> cases = {
        {"ready", {{floppy_state("", ""), std::nullopt}}, ""},
        {"in a later element",
         {{std::nullopt, floppy_state("", "")}, {floppy_state("x.d64", "/G/"), std::nullopt}},
         ""},
        {"missing", {{std::nullopt, floppy_state("", "")}}, "The Ultimate did not report the selected drive."},
        {"no elements", {}, "The Ultimate did not report the selected drive."},
        {"twice", {{floppy_state("", ""), std::nullopt}, {floppy_state("", ""), std::nullopt}}, not_unique},
        {"no file", {{floppy_state(std::nullopt, ""), std::nullopt}}, not_unique},
        {"no folder", {{floppy_state("", std::nullopt), std::nullopt}}, not_unique},
        {"disabled", {{floppy_state("", "", false), std::nullopt}}, "The selected Ultimate drive is disabled."},
    };
    FakeDriveAccessScope scope;
    auto client = testing::fake_ultimate_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scope.access->floppies = c.list;
        auto ready = ultimate_check_drive_ready(*client, FloppyDrive::A);
        // This check returns a result instead of an optional message, and `error()` is asked for
        // only when the result is not ok.
        EXPECT_EQ(ready.ok() ? std::string() : test::english(ready.error()), c.verdict);
    }
}

// The fake rewrites its slot on a mount, so the confirmation sees `DISK2.D64` in `/Games/` and has
// to accept it for the requested `/Games/disk2.d64`.
TEST(UltimateMountDeviceImage, MountsOnlyOverTheExpectedDiskAndConfirmsIt) {
    const std::string changed = "The disk in the selected drive has changed. Refresh its status before continuing.";
    struct Case {
        std::string label;
        FloppyDriveState before;
        std::optional<std::string> expected;
        // Makes the fake record the mount but leave its slot alone, so the command succeeds and
        // only the status afterwards shows the old disk.
        bool keeps_old_image;
        std::string verdict;  // empty: mounted and confirmed
        // Tells whether the mount command reached the device, which is also true of a mount that
        // was never confirmed.
        bool sent;
    };
    const std::vector<Case> cases = {
        {"empty drive", floppy_state("", ""), std::nullopt, false, "", true},
        {"expected disk in the drive", floppy_state("DISK1.D64", "/Games/"), "/Games/disk1.d64", false, "", true},
        {"another disk in the drive", floppy_state("DISK3.D64", "/Games/"), "/Games/disk1.d64", false, changed, false},
        {"a disk where none was expected", floppy_state("DISK1.D64", "/Games/"), std::nullopt, false, changed, false},
        // An empty file with a folder left over is not an empty drive.
        {"folder without a file", floppy_state("", "/Games/"), std::nullopt, false, changed, false},
        {"device keeps the old image", floppy_state("DISK1.D64", "/Games/"), "/Games/disk1.d64", true,
         "The Ultimate accepted the mount but did not confirm the requested disk in the selected drive.", true},
        {"drive switched off", floppy_state("", "", false), std::nullopt, false,
         "The selected Ultimate drive is disabled.", false},
    };
    FakeDriveAccessScope scope;
    auto client = testing::fake_ultimate_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Set again for each row because a successful mount changes the fake's slot A, which the
        // next row would otherwise start from.
        scope.access->floppies = {{c.before, floppy_state("", "")}};
        scope.access->keeps_old_image = c.keeps_old_image;
        scope.access->mounts.clear();
        // The fake's lock count runs on through the rows, so each row is measured against its own
        // starting value.
        const int locks = scope.access->locks;
        auto verdict = ultimate_mount_device_image(*client, FloppyDrive::A, c.expected, "/Games/disk2.d64");
        EXPECT_EQ(test::english(verdict).value_or(""), c.verdict);
        EXPECT_EQ(scope.access->mounts.size(), c.sent ? 1u : 0u);
        // The flag is written only by a mount, so in a row without one it would still hold an
        // earlier row's answer.
        if (c.sent) {
            EXPECT_TRUE(scope.access->mounted_while_held);
        }
        // Refused rows take the lock as well: the disk is compared with the expected one inside
        // the session that would mount over it.
        EXPECT_EQ(scope.access->locks, locks + 1);
        EXPECT_FALSE(scope.access->held);  // released whatever the outcome
    }

    // Refused before the device is asked.
    scope.access->mounts.clear();
    // The seven rows above took one lock each, so this is 7 and must still be 7 after both bad
    // paths.
    const int locks = scope.access->locks;
    EXPECT_EQ(test::english(ultimate_mount_device_image(*client, FloppyDrive::B, std::nullopt, "Games/disk2.d64")),
              "Select a disk image by its absolute path on the Ultimate.");
    EXPECT_EQ(test::english(ultimate_mount_device_image(*client, FloppyDrive::B, std::nullopt, "/Games/prog.prg")),
              "Select a disk image by its absolute path on the Ultimate.");
    EXPECT_EQ(scope.access->locks, locks);
    // From here the fake refuses the session before counting it. The path below is valid, so the
    // lock is the one thing left to fail.
    scope.access->lock_failure = "Another Ultimate command is still running.";
    EXPECT_EQ(test::english(ultimate_mount_device_image(*client, FloppyDrive::B, std::nullopt, "/Games/disk2.d64")),
              scope.access->lock_failure);
    // Covers all three refused calls, since the list was last cleared before the first of them.
    EXPECT_TRUE(scope.access->mounts.empty());
}

}  // namespace
}  // namespace varnwick
