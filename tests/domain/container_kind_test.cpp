/*
 * Checks how the text of a path alone decides whether it names a container, and of what kind.
 * container_kind_of_path maps the last name on the path to a kind, and container_kind_info leads
 * from a kind to its table row with the flags. container_candidates cuts a longer path down to the
 * prefixes that end in such a name.
 */
#include <gtest/gtest.h>

#include "domain/container_kind.hpp"

using namespace varnwick;

namespace {

constexpr auto kNone = std::nullopt;

}  // namespace

TEST(ContainerKind, NamesAreToldApartByTheirEndings) {
    const struct {
        std::string_view path;
        std::optional<ContainerKind> kind;
    } cases[] = {
        {"/data/photos.zip", ContainerKind::Zip},
        {"/data/PHOTOS.ZIP", ContainerKind::Zip},
        {"/data/.zip", kNone},  // a dot first is no extension
        {"/data/photos.zipx", kNone},
        {"/data/a.7z", ContainerKind::SevenZip},
        {"/data/.7z", ContainerKind::SevenZip},  // a plain ending: the bare name counts
        {"/data/a.RAR", ContainerKind::Rar},
        {"/data/a.tar.gz", ContainerKind::TarGz},
        {"/data/a.TGZ", ContainerKind::TarGz},
        {"/data/a.gz", kNone},
        {"/data/a.tar", kNone},
        {"/data/a.tar.bz2", kNone},
        {"/data/disk.d64", ContainerKind::D64},
        {"/data/DISK.D64", ContainerKind::D64},
        {"/data/.d64", kNone},
        {"/data/disk.d641", kNone},
        {"/data/game.d71", ContainerKind::D71},
        {"/data/archive.tar.d81", ContainerKind::D81},
        {"/data/x.", kNone},
        {"/data/..", kNone},
        {"/", kNone},
        {"", kNone},
        {"C:\\games\\disk.d64", ContainerKind::D64},
        {"/a\\b.zip", ContainerKind::Zip},  // "\" is a plain character in a POSIX name
        {"/data/bad\xff.7z", kNone},        // system-library names must be valid text
        {"/data/bad\xff.zip", ContainerKind::Zip},
    };
    // The end of the name decides and letter case is ignored: archive.tar.d81 is a D81, while
    // TarGz needs both parts or tgz, as a.gz alone has no kind.
    for (const auto& c : cases) EXPECT_EQ(container_kind_of_path(c.path), c.kind) << c.path;
}

TEST(ContainerKind, FlagsSayWhatEachKindAllows) {
    // Browsed as folders: every archive and disk image.
    // Edited and dropped onto: the formats that can be written.
    for (const ContainerKindInfo& k : container_kinds()) {
        SCOPED_TRACE(k.label);
        // Addresses are compared: the lookup must return the very row of the table, not an equal
        // copy.
        EXPECT_EQ(&container_kind_info(k.kind), &k);
        EXPECT_TRUE(k.browsable);
        // A kind is editable exactly when it has an ArchiveFormat, and drop targets follow
        // editable.
        EXPECT_EQ(k.editable, k.format.has_value());
        EXPECT_EQ(k.drop_target, k.editable);
    }
    EXPECT_EQ(container_kind_info(ContainerKind::TarGz).format, ArchiveFormat::TarGz);
    EXPECT_FALSE(container_kind_info(ContainerKind::Rar).editable);
    EXPECT_TRUE(names_archive("/x/a.rar"));
    EXPECT_FALSE(names_archive("/x/a.d64"));
    EXPECT_TRUE(names_disk_image("/x/a.d64"));
    EXPECT_TRUE(names_disk_image("/x/a.d81", ContainerKind::D81));
    EXPECT_TRUE(names_browsable_container("/x/a.d71"));
}

TEST(ContainerKind, CandidatesAreTheContainerNamesOnThePathDeepestFirst) {
    const std::string path = "/home/u/games.zip/disks/disk.d64/PROG.prg";
    // Each cut is a prefix length: 32 for the path up to disk.d64 and 17 for the path up to
    // games.zip.
    const auto cuts = container_candidates(path);
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(path.substr(0, cuts[0]), "/home/u/games.zip/disks/disk.d64");
    EXPECT_EQ(path.substr(0, cuts[1]), "/home/u/games.zip");

    EXPECT_TRUE(container_candidates("/home/u/Documents/report.txt").empty());
    // view.d71 counts by its name, even if it should turn out to be a folder.
    EXPECT_EQ(container_candidates("/home/u/view.d71/x").size(), 1u);
    const std::string windows = "C:\\a.7z\\b";
    ASSERT_EQ(container_candidates(windows).size(), 1u);
    EXPECT_EQ(windows.substr(0, container_candidates(windows)[0]), "C:\\a.7z");
}
