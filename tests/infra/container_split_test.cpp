// Where locations split at archive and disk-image files, on the disk and
// from what the disk showed before.
#include "infra/container_split.hpp"

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/local_fs_temp_tree.hpp"

namespace varnwick {
namespace {

using testing::TempTree;

// Splits like the plain rule and counts how often it was asked.
struct CountingArchives final : ArchiveBackend {
    // The overridden method is const, so the counter has to be mutable to be raised there.
    mutable std::atomic<int> splits{0};
    std::optional<ArchivePath> archive_split_path(const Location& location) const override {
        ++splits;
        return split_local_container(location);
    }
    Result<std::vector<FileEntry>> archive_list_folder(const Location&, const CancelFlag&) const override {
        return std::vector<FileEntry>{};
    }
    std::optional<EntryInfo> archive_path_metadata(const Location&) const override { return std::nullopt; }
    Result<std::uint64_t> archive_member_size(const Location&) const override { return std::uint64_t{0}; }
};

TEST(ContainerSplit, OnTheDiskTheDeepestExistingContainerFileDecides) {
    TempTree t;
    t.dir("photos.zip");  // a folder with an archive's name
    t.file("photos.zip/real.ZIP", 4);
    t.dir("games");
    t.file("games/disk.d64", 4);
    t.file("notes.tgz", 4);
    t.link(t.path("notes.tgz"), "link.7z");
    // The link's target is never created, so the name ends in .zip but leads to no file.
    t.link(t.path("missing.zip"), "broken.zip");
    t.file("view.d71", 4);
    // A split holds the container's path, the path inside it and a flag that is false for these
    // local files. The inner path is joined with backslashes and loses empty and "." parts:
    // docs//2024/./a.txt becomes docs\2024\a.txt. In notes.tgz/x/y.d64/z the split is at
    // notes.tgz, since nothing below a plain file can exist on the disk.
    const struct {
        std::string path;
        std::optional<ArchivePath> split;
    } cases[] = {
        {t.path("photos.zip"), std::nullopt},
        {t.path("photos.zip/a.txt"), std::nullopt},
        {t.path("photos.zip/real.ZIP"), ArchivePath{t.path("photos.zip/real.ZIP"), "", false}},
        {t.path("photos.zip/real.ZIP/docs//2024/./a.txt"),
         ArchivePath{t.path("photos.zip/real.ZIP"), "docs\\2024\\a.txt", false}},
        {t.path("games/disk.d64/PROG"), ArchivePath{t.path("games/disk.d64"), "PROG", false}},
        {t.path("notes.tgz/x/y.d64/z"), ArchivePath{t.path("notes.tgz"), "x\\y.d64\\z", false}},
        {t.path("link.7z/in"), ArchivePath{t.path("link.7z"), "in", false}},  // links are followed
        {t.path("broken.zip/in"), std::nullopt},
        {t.path("view.d71/x"), ArchivePath{t.path("view.d71"), "x", false}},
        {t.path("games"), std::nullopt},
        {"ftp://me@host/pub/a.zip/x", std::nullopt},
        {"\\\\server", std::nullopt},
    };
    // Without a backend the splitter must answer just as the free function does.
    ContainerSplitter splitter(nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(split_local_container(c.path), c.split) << c.path;
        EXPECT_EQ(splitter.split(c.path, SplitProbe::Disk), c.split) << c.path;
    }
}

TEST(ContainerSplit, ImagesOnServersSplitByTheirTextAlone) {
    ContainerSplitter splitter(nullptr);
    // Both probes must agree, because the prefix and the image's extension in the text settle the
    // answer without a look at the disk.
    for (SplitProbe probe : {SplitProbe::Disk, SplitProbe::Known}) {
        EXPECT_EQ(splitter.split("d64+ftp://me@host/games.d64/GAME.PRG", probe),
                  (ArchivePath{"ftp://me@host/games.d64", "GAME.PRG", true}));
        EXPECT_EQ(splitter.split("d64+ftp://me@host/games.d64", probe),
                  (ArchivePath{"ftp://me@host/games.d64", "", true}));
        // The prefix alone is not enough: no part of this path is named like an image, so there is
        // no place to split.
        EXPECT_EQ(splitter.split("d64+ftp://me@host/x/y/z", probe), std::nullopt);
    }
}

TEST(ContainerSplit, TheInterfaceAnswerFollowsWhatTheDiskShowedLast) {
    TempTree t;
    const std::string zip = t.file("pack.zip", 4);
    // The test keeps its own pointer to the backend, to read the counter while the splitter uses
    // it.
    auto archives = std::make_shared<CountingArchives>();
    ContainerSplitter splitter(archives);

    // Nothing looked yet: no container, and the disk was not asked.
    EXPECT_EQ(splitter.split(zip + "/docs", SplitProbe::Known), std::nullopt);
    EXPECT_EQ(archives->splits, 0);

    // This look asks the backend once and leaves behind what the Known questions below build on.
    EXPECT_EQ(splitter.split(zip + "/docs", SplitProbe::Disk), (ArchivePath{zip, "docs", false}));
    EXPECT_EQ(archives->splits, 1);
    // The remembered fact is about the container file, not the path asked for, so it also answers
    // for a deeper path and for the file itself.
    EXPECT_EQ(splitter.split(zip + "/docs/deeper", SplitProbe::Known), (ArchivePath{zip, "docs\\deeper", false}));
    EXPECT_EQ(splitter.split(zip, SplitProbe::Known), (ArchivePath{zip, "", false}));

    // The file becomes a folder of that name; the next look at the disk sees it.
    std::filesystem::remove(zip);
    t.dir("pack.zip");
    EXPECT_EQ(splitter.split(zip + "/docs", SplitProbe::Disk), std::nullopt);
    EXPECT_EQ(splitter.split(zip + "/docs", SplitProbe::Known), std::nullopt);

    // Plain paths never reach the backend.
    const int before = archives->splits;
    // No part of this path has a container's name, which is enough to answer without the backend
    // under either probe; hence the comparison with the count taken just before.
    for (SplitProbe probe : {SplitProbe::Disk, SplitProbe::Known})
        EXPECT_EQ(splitter.split(t.path("a/b/c.txt"), probe), std::nullopt);
    EXPECT_EQ(archives->splits, before);
}

}  // namespace
}  // namespace varnwick
