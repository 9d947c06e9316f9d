/*
 * Runs the local provider on real temporary trees and compares its listings, metadata and sizes
 * with known values and with the output of find. The later tests give it locations inside
 * archives, disk images and servers and check who answers. Without a backend those requests must
 * fail or report something skipped; with recording backends the order and text of the calls are
 * compared. No server is contacted, since the backends used here give fixed answers.
 */
#include "infra/fsops/local_fs_provider.hpp"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "provider_find_sum.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using testing::find_file_bytes;
using testing::TempTree;

// Keyed by the shown name. Names that differ only in invalid bytes can be repaired to the same
// text, and then the first one stays. Looking up a missing name with [] adds a blank entry, so the
// tests check the size or the key before reading.
std::map<std::string, FileEntry> by_name(const std::vector<FileEntry>& entries) {
    std::map<std::string, FileEntry> out;
    for (const auto& e : entries) out.emplace(e.name, e);
    return out;
}

TEST(ProviderLocal, ListingCarriesFullPathsFlagsAndAttributes) {
    TempTree t;
    t.file("doc.txt", 12);
    t.file(".gitignore", 3);
    // The name looks like a picture's, so the check for FileCategory::None below shows that a
    // folder gets no category from its extension.
    t.dir("folder.png");
    t.link("folder.png", "to-folder");
    // The target does not exist, so the type can come only from the link itself. The item must
    // still be listed, which makes five entries in all.
    t.link("gone", "dangling");
    LocalFsProvider fs;
    auto listed = fs.list_folder(t.root(), CancelFlag(), false);
    ASSERT_TRUE(listed.ok());
    auto e = by_name(*listed);
    ASSERT_EQ(e.size(), 5u);

    EXPECT_EQ(e["doc.txt"].os_name, t.path("doc.txt"));
    EXPECT_EQ(e["doc.txt"].size, 12u);
    EXPECT_TRUE(e["doc.txt"].modified.has_value());
    EXPECT_EQ(e["doc.txt"].attributes->find('D'), std::string::npos);

    EXPECT_TRUE(e[".gitignore"].hidden);
    EXPECT_NE(e[".gitignore"].attributes->find('H'), std::string::npos);

    EXPECT_TRUE(e["folder.png"].is_dir);
    EXPECT_EQ(e["folder.png"].category, FileCategory::None);
    EXPECT_NE(e["folder.png"].attributes->find('D'), std::string::npos);

    // A link to a folder is a folder with its own L; a dangling link is a file.
    EXPECT_TRUE(e["to-folder"].is_dir);
    EXPECT_NE(e["to-folder"].attributes->find('L'), std::string::npos);
    EXPECT_FALSE(e["dangling"].is_dir);
    EXPECT_NE(e["dangling"].attributes->find('L'), std::string::npos);
}

TEST(ProviderLocal, NamesThatAreNotUtf8AreShownRepairedAndKeptRaw) {
    TempTree t;
    // Holds the full path with the raw byte FF, the value that os_name must return unchanged.
    std::string raw = t.file("\xff.txt", 4);
    t.dir("d\xfe");
    t.file("d\xfe/inside");
    LocalFsProvider fs;
    auto listed = fs.list_folder(t.root(), CancelFlag(), false);
    ASSERT_TRUE(listed.ok());
    auto e = by_name(*listed);
    // One invalid byte becomes one U+FFFD, and the part after it, including the extension, is
    // untouched.
    ASSERT_TRUE(e.count("\xEF\xBF\xBD.txt"));
    EXPECT_EQ(e["\xEF\xBF\xBD.txt"].os_name, raw);
    EXPECT_EQ(e["\xEF\xBF\xBD.txt"].extension, "txt");
    // The raw name opens: metadata and listing by os_name.
    auto info = fs.metadata(raw);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size, 4u);
    const FileEntry& folder = e["d\xEF\xBF\xBD"];
    EXPECT_EQ(test::english(fs.check_folder(folder.os_name)), std::nullopt);
    auto inner = fs.list_folder(folder.os_name, CancelFlag(), false);
    ASSERT_TRUE(inner.ok());
    ASSERT_EQ(inner->size(), 1u);
    // The path of the inner file begins with the folder's raw bytes. Had it been built from the
    // shown name, it would not open.
    EXPECT_EQ((*inner)[0].os_name, t.path("d\xfe/inside"));
}

TEST(ProviderLocal, FailuresCarryTheSystemText) {
    TempTree t;
    LocalFsProvider fs;
    std::string missing = t.path("nope");
    auto listed = fs.list_folder(missing, CancelFlag(), false);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::NotFound);
    // The message is the path, a colon and the reason, so the user can see which item failed.
    EXPECT_EQ(test::english(fs.check_folder(missing)), missing + ": No such file or folder");
    EXPECT_EQ(test::english(fs.check_folder(t.file("plain"))), t.path("plain") + ": Not a folder");
    EXPECT_EQ(fs.metadata(missing), std::nullopt);
    // A path this host cannot resolve is never taken relative to the current folder.
    EXPECT_FALSE(fs.list_folder("tmp", CancelFlag(), false).ok());
    EXPECT_TRUE(fs.check_folder("C:\\Windows").has_value());
}

TEST(ProviderLocal, CancelledListingFailsUnlessTheFolderIsEmpty) {
    TempTree t;
    t.dir("empty");
    t.dir("full");
    // With 300 entries the listing has items to work through, so a cancelled flag is noticed. The
    // empty folder has none and succeeds even though the flag is set before the call.
    for (int i = 0; i < 300; ++i) t.file("full/f" + std::to_string(i));
    LocalFsProvider fs;
    CancelFlag cancel;
    cancel.cancel();
    EXPECT_TRUE(fs.list_folder(t.path("empty"), cancel, false).ok());
    auto r = fs.list_folder(t.path("full"), cancel, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::Interrupted);
    // The same folder with a new flag gives all 300 entries, so the failure above came from
    // cancelling and not from the folder.
    auto whole = fs.list_folder(t.path("full"), CancelFlag(), false);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->size(), 300u);
}

TEST(ProviderLocal, MetadataReadsTheItemItselfAndTimes) {
    TempTree t;
    t.dir("target");
    std::string link = t.link("target", "link");
    LocalFsProvider fs;
    auto info = fs.metadata(link);
    ASSERT_TRUE(info.has_value());
    // A link to a folder answers as a folder, and the L attribute is what tells it apart from a
    // real one.
    EXPECT_TRUE(info->is_dir);
    EXPECT_NE(info->attributes->find('L'), std::string::npos);
    auto root = fs.metadata("/");
    ASSERT_TRUE(root.has_value());
    EXPECT_TRUE(root->is_dir);
}

TEST(ProviderFolderSize, EqualsFindAndSkipsLinksAndLoops) {
    TempTree t;
    t.dir("d");
    t.dir("d/e");
    t.dir("d/e/f");
    t.file("d/a", 100);
    t.file("d/e/b", 2000);
    t.file("d/e/f/c", 30000);
    t.dir("outside");
    // If link-out were followed, these 50000 bytes would show up in the total.
    t.file("outside/big", 50000);
    t.link("../outside", "d/link-out");
    t.link("..", "d/e/loop");
    LocalFsProvider fs;
    auto size = fs.folder_size(t.path("d"), CancelFlag());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->bytes, find_file_bytes(t.path("d")));
    // 100 + 2000 + 30000 = 32100. Each file fills its own digit, so a wrong total tells which file
    // was missed or counted twice.
    EXPECT_EQ(size->bytes, 32100u);
    // The two links, link-out and loop, are each counted as skipped.
    EXPECT_EQ(size->skipped, 2u);
}

TEST(ProviderFolderSize, StopsAtOtherFileSystemsLikeFindXdev) {
    // /dev always holds file systems mounted below it (pts, shm); the walk
    // counts them as skipped and agrees with find on what it measures.
    LocalFsProvider fs;
    auto size = fs.folder_size("/dev", CancelFlag());
    ASSERT_TRUE(size.has_value());
    EXPECT_GE(size->skipped, 1u);
    // find is asked for regular files only, so device nodes must add nothing to the provider's
    // total either.
    EXPECT_EQ(size->bytes, find_file_bytes("/dev"));
}

TEST(ProviderFolderSize, FileMissingPathAndCancel) {
    TempTree t;
    LocalFsProvider fs;
    // A plain file is measured as itself: 77 bytes, nothing skipped.
    EXPECT_EQ(fs.folder_size(t.file("f", 77), CancelFlag()), (FolderSize{77, 0}));
    // A missing path is no failure here; it gives 0 bytes and counts as one skipped item.
    EXPECT_EQ(fs.folder_size(t.path("nope"), CancelFlag()), (FolderSize{0, 1}));
    CancelFlag cancel;
    cancel.cancel();
    t.dir("empty");
    // A cancelled measurement gives no value at all, even for an empty folder, where a cancelled
    // listing succeeds. A partial total thus cannot be taken for a full one.
    EXPECT_EQ(fs.folder_size(t.path("empty"), cancel), std::nullopt);
}

TEST(ProviderVolume, SpaceOfAFolderAndOfUnsupportedKinds) {
    TempTree t;
    LocalFsProvider fs;
    auto v = fs.volume_space(t.root());
    ASSERT_TRUE(v.has_value());
    EXPECT_GT(v->total, 0u);
    // A bare server name, an image on a server and an sftp location have no volume that the local
    // system could report, so the answer is empty rather than the space of some local disk.
    EXPECT_EQ(fs.volume_space("\\\\nas4"), std::nullopt);
    EXPECT_EQ(fs.volume_space("d64+ftp://me@host/a.d64"), std::nullopt);
    EXPECT_EQ(fs.volume_space("sftp://me@host/"), std::nullopt);
}

TEST(ProviderDrives, RootFirstAndEveryRootListsItsName) {
    LocalFsProvider fs;
    auto roots = fs.list_drives();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), "/");
    EXPECT_EQ(fs.drive_name("/"), "/");
    // Roots can differ from machine to machine, so apart from "/" the test asks only that each has
    // a name to show.
    for (const auto& r : roots) EXPECT_FALSE(fs.drive_name(r).empty()) << r;
}

// With no backend registered for a kind, the location cannot be reached yet.
TEST(ProviderDispatch, UnservedKindsAnswerAsUnreachable) {
    LocalFsProvider fs;
    auto remote = fs.list_folder("sftp://pi@host/home", CancelFlag(), false);
    ASSERT_FALSE(remote.ok());
    EXPECT_EQ(test::english(remote.error()), "Not connected to sftp://pi@host/home. Connect again (Ctrl+K).");
    // This location has no user part. It is turned down as invalid input, with the bare location
    // as its text, and not reported as a lost connection.
    auto bad = fs.list_folder_fresh("ftp://host/", CancelFlag());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::InvalidInput);
    EXPECT_EQ(test::english(bad.error()), "ftp://host/");

    auto image = fs.list_folder("d64+ftp://me@host/disks/a.d64", CancelFlag(), false);
    ASSERT_FALSE(image.ok());
    // The message names the server location without the "d64+" in front, because the connection to
    // be made again is the one to the server.
    EXPECT_EQ(test::english(image.error()), "Not connected to ftp://me@host/disks/a.d64. Connect again (Ctrl+K).");
    EXPECT_FALSE(fs.list_folder("\\\\nas4", CancelFlag(), false).ok());

    EXPECT_EQ(fs.metadata("sftp://pi@host/x"), std::nullopt);
    // An unreachable place is measured like a missing path: 0 bytes and one skipped.
    EXPECT_EQ(fs.folder_size("sftp://pi@host/x", CancelFlag()), (FolderSize{0, 1}));
    EXPECT_TRUE(fs.check_folder("sftp://pi@host/x").has_value());
}

TEST(ProviderDispatch, ChecksThatNeedNoServer) {
    LocalFsProvider fs;
    // A bare server and the top of a disk image are accepted from the form of the location alone,
    // with no backend present.
    EXPECT_EQ(test::english(fs.check_folder("\\\\nas4")), std::nullopt);
    EXPECT_EQ(test::english(fs.check_folder("d64+ftp://me@host/games.d64")), std::nullopt);
    // Anything below the image is refused as a folder, and so is a d64 location that names no .d64
    // file at all, as in the last check.
    EXPECT_EQ(test::english(fs.check_folder("d64+ftp://me@host/games.d64/GAME.PRG")),
              std::optional<std::string>("not a directory"));
    EXPECT_EQ(test::english(fs.check_folder("d64+ftp://me@host/x/y/z")), std::optional<std::string>("not a directory"));
}

// Backends that record what reached them.
struct RecordingArchives final : ArchiveBackend {
    mutable std::vector<std::string> calls;
    // Goes by the text alone and never opens a file. "/t/pack.zip/docs" splits after ".zip" into
    // "/t/pack.zip" and "docs", with the slash between them dropped. A "d64+" location is tested
    // before the .zip result is used and is returned whole, without its prefix. Anything else is
    // no archive.
    std::optional<ArchivePath> archive_split_path(const Location& location) const override {
        auto pos = location.find(".zip");
        if (location.rfind("d64+", 0) == 0) return ArchivePath{location.substr(4), "", true};
        if (pos == std::string::npos) return std::nullopt;
        std::string rest = location.substr(pos + 4);
        // The empty case is handled apart because substr(1) on an empty string throws.
        return ArchivePath{location.substr(0, pos + 4), rest.empty() ? rest : rest.substr(1), false};
    }
    Result<std::vector<FileEntry>> archive_list_folder(const Location& location, const CancelFlag&) const override {
        calls.push_back("list " + location);
        return std::vector<FileEntry>{};
    }
    std::optional<EntryInfo> archive_path_metadata(const Location& location) const override {
        calls.push_back("meta " + location);
        return EntryInfo{};
    }
    Result<std::uint64_t> archive_member_size(const Location& location) const override {
        calls.push_back("size " + location);
        // A number that no file in the test has, so a result of 321 proves that the archive
        // backend was asked.
        return std::uint64_t{321};
    }
};

// Only the three ways of listing are recorded. The other methods give fixed answers, which the
// test recognises by their values.
struct RecordingRemote final : RemoteBackend {
    mutable std::vector<std::string> calls;
    Result<std::vector<FileEntry>> remote_list_fresh(const Location& l, const CancelFlag&) const override {
        calls.push_back("fresh " + l);
        return std::vector<FileEntry>{};
    }
    Result<std::vector<FileEntry>> remote_list_folder(const Location& l, const CancelFlag&,
                                                      bool refresh) const override {
        // The prefix keeps the value of the refresh flag, so the test can tell whether it was
        // passed through.
        calls.push_back(std::string(refresh ? "refresh " : "cached ") + l);
        return std::vector<FileEntry>{};
    }
    std::optional<EntryInfo> remote_metadata(const Location&) const override { return std::nullopt; }
    std::optional<Message> remote_check_folder(const Location&) const override { return std::nullopt; }
    std::optional<VolumeSpace> remote_free_space(const Location&) const override { return VolumeSpace{9, 1}; }
    std::optional<FolderSize> remote_folder_size(const Location&, const CancelFlag&) const override {
        return FolderSize{5, 0};
    }
    std::vector<Location> mtp_device_roots() const override { return {"mtp://Phone/"}; }
};

TEST(ProviderDispatch, TheBackendsItIsMadeWithServeTheirRows) {
    TempTree t;
    // The content is ten filler bytes and no real archive, which is enough because the recording
    // backend looks only at the name.
    std::string zip = t.file("pack.zip", 10);
    auto archives = std::make_shared<RecordingArchives>();
    auto remote = std::make_shared<RecordingRemote>();
    // The test keeps its own pointers to both backends so that it can read their calls after the
    // provider has used them.
    LocalFsProvider fs({.archive = archives, .remote = remote});

    EXPECT_TRUE(fs.list_folder(zip + "/docs", CancelFlag(), false).ok());
    EXPECT_TRUE(fs.metadata(zip + "/docs").has_value());
    EXPECT_EQ(fs.folder_size(zip + "/docs", CancelFlag()), (FolderSize{321, 0}));
    // The container itself is a local file.
    EXPECT_EQ(fs.folder_size(zip, CancelFlag()), (FolderSize{10, 0}));
    // A place inside an archive reports the volume that holds the archive. The total is compared
    // because, unlike used space, it does not move between two calls.
    EXPECT_EQ(fs.volume_space(zip + "/docs")->total, fs.volume_space(t.root())->total);
    // A disk image on a server is never measured as a local path.
    EXPECT_EQ(fs.folder_size("d64+ftp://me@host/a.d64", CancelFlag()), (FolderSize{321, 0}));

    EXPECT_TRUE(fs.list_folder("ftp://me@host/pub", CancelFlag(), false).ok());
    EXPECT_TRUE(fs.list_folder("ftp://me@host/pub", CancelFlag(), true).ok());
    EXPECT_TRUE(fs.list_folder_fresh("ftp://me@host/pub", CancelFlag()).ok());
    // The three requests differ only in how fresh the answer must be, and each must reach the
    // backend in its own form and in this order.
    EXPECT_EQ(remote->calls, (std::vector<std::string>{"cached ftp://me@host/pub", "refresh ftp://me@host/pub",
                                                       "fresh ftp://me@host/pub"}));
    // Device roots come after the local ones, so "/" can stay first.
    EXPECT_EQ(fs.list_drives().back(), "mtp://Phone/");
    EXPECT_EQ(fs.volume_space("sftp://me@host/"), (VolumeSpace{9, 1}));
    // The whole list is compared, so an extra call fails too. Measuring the archive file itself
    // and asking for its volume leave no trace here.
    EXPECT_EQ(archives->calls, (std::vector<std::string>{"list " + zip + "/docs", "meta " + zip + "/docs",
                                                         "size " + zip + "/docs", "size d64+ftp://me@host/a.d64"}));
}

TEST(ProviderDispatch, ArchivesWithoutAnArchiveBackendAnswerNotAvailable) {
    TempTree t;
    const std::string zip = t.file("pack.zip", 10);
    LocalFsProvider fs;
    const std::string unavailable = "This operation is not available yet";
    // The archive file and a place inside it must give the same answer, both when listed and when
    // checked as a folder.
    for (const std::string& place : {zip, zip + "/docs"}) {
        auto listed = fs.list_folder(place, CancelFlag(), false);
        ASSERT_FALSE(listed.ok()) << place;
        EXPECT_EQ(test::english(listed.error()), unavailable);
        EXPECT_EQ(test::english(fs.check_folder(place)), unavailable);
    }
    EXPECT_EQ(fs.metadata(zip)->size, 10u);  // the container itself is a local file
    // Metadata has no room for a message, so the missing backend shows only as an empty result.
    EXPECT_FALSE(fs.metadata(zip + "/docs"));
    EXPECT_EQ(fs.folder_size(zip + "/docs", CancelFlag()), (FolderSize{0, 1}));
    // Splitting the location works without a backend, so the archive and the inner path can be
    // told apart even where neither can be listed.
    EXPECT_EQ(fs.split_archive_location(zip + "/docs"), (ArchivePath{zip, "docs", false}));
}

}  // namespace
}  // namespace varnwick
