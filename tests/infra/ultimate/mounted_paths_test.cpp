// How paths the C64 Ultimate reports for its drives are matched against a
// disk image on its FAT storage: splitting, short aliases, letter case, and
// the verdict for one drive entry.
#include <gtest/gtest.h>

#include "infra/ultimate/mounted_paths.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using DeviceComponents = std::vector<std::string>;

// When error is set, components and absolute are only fillers: the loop skips them, so a refused
// rooted path such as "/a/../.." still carries false here.
struct DeviceSplitCase {
    std::string text;
    DeviceComponents components;
    bool absolute;
    std::string error;  // empty: the split succeeds
};

// Dot segments are resolved by text alone. In the first row "." drops out, ".." cancels "a", and
// the trailing space is trimmed, leaving Usb0 and Game.d64.
TEST(DevicePathSplit, NormalisesOrRefusesAsTheDeviceNamesFiles) {
    const std::string cannot = "The Ultimate reported a path that cannot identify a single file.";
    const std::string parent = "The Ultimate reported an ambiguous parent path.";
    const std::string empty = "The Ultimate reported an empty path component.";
    // Doubled separators collapse, but a component made only of dots or spaces is refused, as
    // trimming leaves it without a name. In "/a/../.." the first ".." uses up "a" and the second
    // has nothing left to remove. The control character literals are split in two because a hex
    // escape would otherwise take the following "b" as another digit.
    const std::vector<DeviceSplitCase> cases = {
        {"/Usb0/./a/../Game.d64 ", {"Usb0", "Game.d64"}, true, ""},
        {"\\Usb0\\Games\\\\DISK.D64", {"Usb0", "Games", "DISK.D64"}, true, ""},
        {"Games/disk.d64...", {"Games", "disk.d64"}, false, ""},
        {"/", {}, true, ""},
        {"", {}, false, ""},
        {"/Диски/игра 🎮.d64", {"Диски", "игра 🎮.d64"}, true, ""},
        {"/a/../..", {}, false, parent},
        {"../x.d64", {}, false, parent},
        {"/Usb0/.../x.d64", {}, false, empty},
        {"/Usb0/ /x.d64", {}, false, empty},
        {"/Usb0/*.d64", {}, false, cannot},
        {"/Usb0/gam?.d64", {}, false, cannot},
        {"/Usb0/a\tb.d64", {}, false, cannot},
        {"/Usb0/a\x7f"
         "b.d64",
         {},
         false,
         cannot},
        {"/Usb0/a\xc2\x85"
         "b.d64",
         {},
         false,
         cannot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto split = mounted_split_device_path(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(split.ok());
            EXPECT_EQ(test::english(split.error()), c.error);
            continue;
        }
        // A failed assertion ends the test here, before the result is dereferenced.
        ASSERT_TRUE(split.ok()) << split.error();
        EXPECT_EQ(split->components, c.components);
        EXPECT_EQ(split->absolute, c.absolute);
    }
}

// A match means only that both names may be the same file. With "~" and digits ending the stem,
// the rest of the stem is not held against the other name, so "GALAXY~12.D64" matches even
// "anything.d64x".
TEST(DevicePathNames, FatNamesMatchInAnyLetterCaseAndThroughShortAliases) {
    struct Case {
        std::string a, b;
        bool match;
    };
    const std::vector<Case> cases = {
        {"GAME.D64", "GAME.D64", true},
        {"GAME.D64", "game.d64", true},  // FAT keeps one file under both spellings
        {"Ёлка.d64", "Ёлка.D64", true},
        {"GALAXY~1.D64", "GALAXY.D64", true},
        {"galaxy~1.d64", "GALAXY.D64", true},
        {"GALAXY~12.D64", "anything.d64x", true},  // only three characters of the extension count
        {"GALAXY~1.D64", "GALAXY.D71", false},
        {"GALAXY~.D64", "GALAXY.D64", false},  // no digits after "~": no alias
        {"GAL~1X.D64", "GALAXY.D64", false},
        {"GALAXY.D64", "GALAXY2.D64", false},
        {"Ёлка.d64", "ёлка.d64", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(mounted_names_may_match(c.a, c.b), c.match);
        // An alias can stand on either side, so each pair is also tried swapped and must give the
        // same answer.
        EXPECT_EQ(mounted_names_may_match(c.b, c.a), c.match);
    }
}

TEST(DevicePathImage, CandidatePathsThatMayNameTheImage) {
    // The first component is the volume. A candidate naming another volume still matches if folder
    // and file agree, while a different or absent folder under the same volume rules it out. A
    // bare file name matches even when absolute, and an empty candidate never does.
    const DeviceComponents image = {"Usb0", "Games", "GALAXY.D64"};
    struct Case {
        DeviceComponents candidate;
        bool absolute;
        bool match;
    };
    const std::vector<Case> cases = {
        {{"Usb0", "Games", "GALAXY.D64"}, true, true},
        {{"Usb0", "GAMES", "galaxy.d64"}, true, true},
        {{"Usb0", "Other", "GALAXY.D64"}, true, false},
        {{"Usb0", "GALAXY.D64"}, true, false},
        {{"Usb1", "Games", "GALAXY.D64"}, true, true},  // another volume name cannot be ruled out
        {{"Games", "GALAXY.D64"}, false, true},         // relative: folder unknown
        {{"GALAXY.D64"}, true, true},
        {{"Usb0", "Games", "OTHER.D64"}, true, false},
        {{}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.candidate));
        EXPECT_EQ(mounted_matches_validated_image(image, c.candidate, c.absolute), c.match);
    }
}

// The verdict leans towards refusal: a path that cannot be split blocks the import with the
// split's own message, rather than counting as a different file.
TEST(DevicePathDrive, ADriveThatMayHoldTheImageRefusesIt) {
    const std::string in_use =
        "The image is mounted in Ultimate drive a, or its reported path may refer to the same file. Eject it "
        "before copying into it.";
    using MaybeName = std::optional<std::string>;
    // An absent value and an empty one differ: with a folder reported, no file gives "did not
    // identify", an empty file "did not report a complete mounted filename". Both empty means
    // nothing is mounted.
    struct Case {
        MaybeName file, path;
        std::string verdict;  // empty: the drive cannot be using the image
    };
    const DeviceComponents galaxy = {"Usb0", "Games", "GALAXY.D64"};
    // File and folder are combined in several ways, and one hit is enough.
    // "/Usb0/Other/GALAXY.D64" with folder "/Usb0/Games" is refused because its last component
    // joined to that folder gives the image's path. An alias in "/Usb0/Other/" passes, since the
    // folder differs.
    const std::vector<Case> cases = {
        {"GALAXY~1.D64", "/Usb0/Games/", in_use},
        {"GALAXY~1.D64", "/Usb0/Other/", ""},
        {"galaxy~1.d64", "/Usb0/Games/", in_use},
        {"galaxy.d64", "/usb0/games", in_use},
        {"/Usb0/Games/galaxy.d64", "", in_use},
        {"/Usb0/Games/galaxy.d64", std::nullopt, in_use},
        {"/Usb0/Other/GALAXY.D64", "/Usb0/Games", in_use},  // folder plus the file's name
        {"GALAXY.D64", "/Usb0/Games/GALAXY.D64", in_use},   // the whole path in the folder
        {"Games/GALAXY.D64", "/Usb0", in_use},
        {"OTHER.D64", "/Usb0/Games", ""},
        {"", "", ""},
        {std::nullopt, "/Usb0/Games", "The Ultimate did not identify the mounted image in drive a."},
        {"", "/Usb0/Games", "The Ultimate did not report a complete mounted filename for drive a."},
        {"", std::nullopt, "The Ultimate did not report a complete mounted filename for drive a."},
        {"/", "/Usb0", "The Ultimate reported an ambiguous filename for drive a."},
        {"GALAXY.D64", "/Usb0/../../x", "The Ultimate reported an ambiguous parent path."},
        {"G*.D64", "/Usb0", "The Ultimate reported a path that cannot identify a single file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.value_or("(none)") + " in " + c.path.value_or("(none)"));
        const auto verdict = mounted_check_drive_image(DriveImageReport{c.file, c.path, std::nullopt}, galaxy, "a");
        // No verdict is turned into an empty string, so it compares equal to the rows where the
        // drive does not block the import.
        EXPECT_EQ(test::english(verdict).value_or(""), c.verdict);
    }
}

}  // namespace
}  // namespace varnwick
