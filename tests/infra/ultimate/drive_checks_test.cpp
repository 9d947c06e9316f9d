// The check that no drive and no IEC partition of the C64 Ultimate is using a
// D64 before it is rewritten, over drive replies as the device sends them.
#include <gtest/gtest.h>

#include "fake_drive_access.hpp"
#include "infra/ultimate/drive_checks.hpp"

namespace varnwick {
namespace {

using testing::FakeDriveAccessScope;
using MaybeText = std::optional<std::string>;
using PartitionPaths = std::optional<std::vector<std::string>>;

DriveImageReport drive_report(MaybeText file, MaybeText path, PartitionPaths partitions = std::nullopt) {
    return DriveImageReport{std::move(file), std::move(path), std::move(partitions)};
}

const DriveImageReport kEmptyDrive = drive_report("", "");

struct ImageUseCase {
    std::string label;
    std::vector<DriveReportElement> drives;
    std::string verdict;  // empty: the image is free
};

TEST(UltimateImageUnused, DrivesAndPartitionsThatMayUseTheImageRefuseIt) {
    const std::string in_use_a =
        "The image is mounted in Ultimate drive A, or its reported path may refer to the same file. Eject it before "
        "copying into it.";
    const std::string partition =
        "An Ultimate IEC partition references this disk image. Release that partition before copying into it.";
    const std::vector<ImageUseCase> cases = {
        {"both drives empty", {{{"a", kEmptyDrive}, {"b", kEmptyDrive}}}, ""},
        {"another image in A", {{{"a", drive_report("other.d64", "/Usb0/Games/")}, {"b", kEmptyDrive}}}, ""},
        // FAT storage: the upper-case name the drive shows is this very file.
        {"same name in upper case",
         {{{"A", drive_report("GAME.D64", "/USB0/GAMES/")}, {"b", kEmptyDrive}}},
         in_use_a},
        {"short alias", {{{"A", drive_report("GAME~1.D64", "/Usb0/Games")}}}, in_use_a},
        {"printer passed over",
         {{{"a", kEmptyDrive}, {"Printer Emulation", drive_report(std::nullopt, std::nullopt)}}},
         ""},
        {"unknown entry without status",
         {{{"a", kEmptyDrive}, {"Tape", drive_report(std::nullopt, std::nullopt)}}},
         "The Ultimate did not report usable image or partition status for Tape."},
        {"partition at the image",
         {{{"a", kEmptyDrive}, {"IEC Drive", drive_report(std::nullopt, std::nullopt, {{"/Usb0/Games/game.d64/"}})}}},
         partition},
        {"partition inside the image",
         {{{"a", kEmptyDrive},
           {"IEC Drive", drive_report(std::nullopt, std::nullopt, {{"/Usb0/Games/GAME.D64/sub"}})}}},
         partition},
        {"partition above the image",
         {{{"a", kEmptyDrive}, {"IEC Drive", drive_report(std::nullopt, std::nullopt, {{"/Usb0/Games", "/"}})}}},
         ""},
        {"relative partition",
         {{{"a", kEmptyDrive}, {"IEC Drive", drive_report(std::nullopt, std::nullopt, {{"Games"}})}}},
         "The Ultimate reported an ambiguous IEC partition path for IEC Drive."},
        {"same drive twice in two elements",
         {{{"a", kEmptyDrive}}, {{"A", kEmptyDrive}}},
         "The Ultimate returned conflicting status entries for A."},
        {"empty element", {{{"a", kEmptyDrive}}, {}}, "The Ultimate returned an empty drive status."},
        {"no drives", {}, "The Ultimate did not report any floppy drive image status."},
        {"only the printer",
         {{{"Printer Emulation", drive_report(std::nullopt, std::nullopt)}}},
         "The Ultimate did not report any floppy drive image status."},
        {"drive without file", {{{"a", drive_report(std::nullopt, "/Usb0")}}},
         "The Ultimate did not identify the mounted image in drive a."},
    };
    FakeDriveAccessScope scope;
    auto client = testing::fake_ultimate_client();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scope.access->drives = c.drives;
        EXPECT_EQ(ultimate_check_image_unused(*client, "/Usb0/Games/game.d64").value_or(""), c.verdict);
    }
}

TEST(UltimateImageUnused, OnlyAbsoluteD64PathsAreCheckedAndDeviceFailuresPassThrough) {
    FakeDriveAccessScope scope;
    auto client = testing::fake_ultimate_client();
    scope.access->drives = {{{"a", kEmptyDrive}}};
    const std::string select = "Select a D64 by its absolute path on the Ultimate.";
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
        EXPECT_EQ(ultimate_check_image_unused(*client, path).value_or(""), verdict);
    }
    // A refused path never reaches the device.
    EXPECT_EQ(scope.access->reads, 2);

    scope.access->failure = "Ultimate HTTP request failed: Connection refused";
    EXPECT_EQ(ultimate_check_image_unused(*client, "/Usb0/disk.d64"), scope.access->failure);
}

}  // namespace
}  // namespace varnwick
