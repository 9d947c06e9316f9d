// Which folder a panel's watch follows, and that a change there wakes it.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "infra/fsops/local_fs_provider.hpp"
#include "infra/services/file_services.hpp"
#include "platform/local_fs_temp_tree.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::TempTree;

// Splits at a ".zip" component, as the archive layer will.
struct ZipSplitter final : ArchiveBackend {
    // Keeps `.zip` in the archive's path (pos + 4) and drops the separator after it (pos + 5):
    // `/t/pack.zip/docs` has pos 7 and gives `/t/pack.zip` and `docs`. For `/t/pack.zip` alone,
    // pos + 5 is 12 but the length is 11; std::min keeps substr from throwing, and the inner path
    // is empty.
    std::optional<ArchivePath> archive_split_path(const Location& location) const override {
        auto pos = location.find(".zip");
        if (pos == std::string::npos) return std::nullopt;
        return ArchivePath{location.substr(0, pos + 4), location.substr(std::min(location.size(), pos + 5)), false};
    }
    Result<std::vector<FileEntry>> archive_list_folder(const Location&, const CancelFlag&) const override {
        return std::vector<FileEntry>{};
    }
    std::optional<EntryInfo> archive_path_metadata(const Location&) const override { return std::nullopt; }
    Result<std::uint64_t> archive_member_size(const Location&) const override { return std::uint64_t{0}; }
};

// Polls every 10 ms for about 5 s at most and returns as soon as the count has passed `above`. The
// last comparison reads the count again, so a change during the final sleep still counts.
bool wait_for(const std::atomic<int>& count, int above) {
    for (int i = 0; i < 500 && count <= above; ++i) std::this_thread::sleep_for(10ms);
    return count > above;
}

TEST(ProviderWatch, RemoteAndServerImageLocationsAreNotWatched) {
    // An empty location and a UNC path must give null too, so the refusal does not hang on a URL
    // scheme.
    for (const char* location : {"sftp://pi@host/home", "ftp://me@host/pub", "ftps://me@host/", "mtp://Phone/DCIM",
                                 "d64+ftp://me@host/games.d64", "", "\\\\nas4\\photos"}) {
        EXPECT_EQ(folder_watch_start(LocalFsProvider(), location, [] {}), nullptr) << location;
    }
}

TEST(ProviderWatch, FolderInsideAnArchiveWatchesTheFolderHoldingIt) {
    TempTree t;
    t.file("pack.zip");
    LocalFsProvider files({.archive = std::make_shared<ZipSplitter>()});
    // The panel's listing looks at the disk first; the watch asks what it found.
    ASSERT_TRUE(files.split_archive_location(t.path("pack.zip/docs")));
    // The callback holds its own reference to the counter, which therefore lives as long as the
    // callback does, whichever thread calls it.
    auto changes = std::make_shared<std::atomic<int>>(0);
    auto watch = folder_watch_start(files, t.path("pack.zip/docs"), [changes] { ++*changes; });
    ASSERT_NE(watch, nullptr);
    t.file("another.txt");  // a sibling of the archive
    EXPECT_TRUE(wait_for(*changes, 0));
    watch.reset();
}

TEST(ProviderWatch, PlainFolderIsWatchedAndServicesCarryTheStarter) {
    TempTree t;
    FileServices services = fs_services_create(RepaintNotifier());
    ASSERT_TRUE(services.provider && services.watch_starter);
    auto changes = std::make_shared<std::atomic<int>>(0);
    auto watch = services.watch_starter->folder_watch_start(t.root(), [changes] { ++*changes; });
    ASSERT_NE(watch, nullptr);
    t.dir("new");
    EXPECT_TRUE(wait_for(*changes, 0));
    // A folder that does not exist gives null at the start, not a watch that stays silent.
    EXPECT_EQ(services.watch_starter->folder_watch_start(t.path("missing"), [] {}), nullptr);
}

}  // namespace
}  // namespace varnwick
