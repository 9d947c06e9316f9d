/*
 * Checks how flat archive member names are presented as folders, through listings, path metadata
 * and summed sizes. Each test writes a small archive into the scratch folder and then asks about
 * paths that run through the archive file, such as a.zip/docs. The later tests turn to damaged
 * archives, to the cache of member lists and to cancelling.
 */
#include <filesystem>

#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_listing.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

class ArchiveFolders : public ArchiveTest {
protected:
    // Folders get a trailing slash, and a failure becomes a single "error: ..." entry, so one
    // comparison covers both the names and the outcome.
    std::vector<std::string> names(std::string_view rel) {
        auto listed = archive_list_folder(path(rel), CancelFlag());
        if (!listed) return {"error: " + test::english(listed.error())};
        std::vector<std::string> out;
        for (const auto& e : *listed) out.push_back(e.name + (e.is_dir ? "/" : ""));
        return out;
    }
};

using Names = std::vector<std::string>;

// Folders here exist only through the names below them. The whole archive counts 12 bytes,
// including the 4 of the file b.txt, although b.txt is listed only as a folder.
TEST_F(ArchiveFolders, FlatNamesBecomeATree) {
    write("a.zip", zip_bytes({
                       {.name = "docs/2024/report.txt", .data = "12345"},
                       {.name = "b.txt/inner", .data = "x"},  // used as a folder after…
                       {.name = "b.txt", .data = "file"},     // …and as a file: stays a folder
                       {.name = "Upper.txt", .data = "u"},
                       {.name = ".hidden", .data = "h"},
                       {.name = "../evil.txt", .data = "e"},
                       {.name = "C:/x", .data = "e"},
                       {.name = "l", .data = "/etc", .external = 0120777u << 16},
                   }));
    EXPECT_EQ(names("a.zip"), (Names{".hidden", "Upper.txt", "b.txt/", "docs/"}));
    EXPECT_EQ(names("a.zip/docs"), (Names{"2024/"}));
    EXPECT_EQ(names("a.zip/docs/2024"), (Names{"report.txt"}));
    EXPECT_EQ(names("a.zip/docs/2025"), (Names{"error: Archive member not found"}));
    // Listing a file as if it were a folder gives the same error as a missing path.
    EXPECT_EQ(names("a.zip/docs/2024/report.txt"), (Names{"error: Archive member not found"}));

    auto root = archive_list_folder(path("a.zip"), CancelFlag());
    ASSERT_TRUE(root.ok());
    // The indexes rely on the order checked above: .hidden is first and docs last.
    EXPECT_TRUE((*root)[0].hidden);
    EXPECT_EQ((*root)[3].os_name, path("a.zip/docs"));

    auto hidden = archive_path_metadata(path("a.zip/.hidden"));
    ASSERT_TRUE(hidden);
    // The listing marks this member as hidden, while a lookup by its path does not.
    EXPECT_FALSE(hidden->hidden);
    auto report = archive_path_metadata(path("a.zip/docs/2024/report.txt"));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->is_dir);
    EXPECT_EQ(report->size, 5u);
    auto folder = archive_path_metadata(path("a.zip/docs"));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    // The name ../evil.txt is dropped, not moved to the archive's root.
    EXPECT_FALSE(archive_path_metadata(path("a.zip/evil.txt")));

    // Unsafe names and links count nowhere.
    EXPECT_EQ(archive_member_size(path("a.zip")).value_or(0), 5u + 1 + 4 + 1 + 1);
    EXPECT_EQ(archive_member_size(path("a.zip/docs")).value_or(0), 5u);
    // A path with no members has the size 0, not an absent one; the fallback of 99 tells the two
    // apart.
    EXPECT_EQ(archive_member_size(path("a.zip/nothing")).value_or(99), 0u);
}

// The folder has its own entry, yet the member after it sets the time. The DOS dates differ in the
// month, held in bits 5 to 8: 1 in 0x5A21 and 2 in 0x5A41.
TEST_F(ArchiveFolders, ImpliedFoldersTakeTheTimeOfTheLaterOccurrence) {
    write("t.zip", zip_bytes({
                       {.name = "docs/", .dos_time = 0x6000, .dos_date = 0x5A21},
                       {.name = "docs/a.txt", .data = "a", .dos_time = 0x6000, .dos_date = 0x5A41},
                   }));
    auto root = archive_list_folder(path("t.zip"), CancelFlag());
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(root->size(), 1u);
    EXPECT_EQ((*root)[0].modified, zip_dos_datetime(0x6000, 0x5A41));
}

// The metadata still says folder for a file that cannot be read as a ZIP; the error appears only
// when it is listed.
TEST_F(ArchiveFolders, DamagedArchiveRootIsStillAFolder) {
    write("bad.zip", std::string(100, 'x'));
    auto meta = archive_path_metadata(path("bad.zip"));
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->is_dir);
    EXPECT_EQ(names("bad.zip"), (Names{"error: this is not a ZIP archive"}));
}

TEST_F(ArchiveFolders, ListingsFollowTheArchiveOnDisk) {
    // The cached member list must never outlive the file it was read from.
    write("c.tar.gz", tar_gz_bytes({{.name = "first.txt", .data = "1"}}));
    EXPECT_EQ(names("c.tar.gz"), (Names{"first.txt"}));
    write("c.tar.gz", tar_gz_bytes({{.name = "second.txt", .data = "22"}}));
    EXPECT_EQ(names("c.tar.gz"), (Names{"second.txt"}));
    write("c.zip", zip_bytes({{.name = "one", .data = "1"}}));
    EXPECT_EQ(names("c.zip"), (Names{"one"}));
    // Both ZIPs are 105 bytes long, so size alone cannot show the change. The renamed file still
    // exists, so the new c.zip is a different file under the old path.
    std::filesystem::rename(path("c.zip"), path("old.zip"));
    write("c.zip", zip_bytes({{.name = "two", .data = "1"}}));
    EXPECT_EQ(names("c.zip"), (Names{"two"}));
}

TEST_F(ArchiveFolders, CancelStopsALongListing) {
    std::vector<TarMember> many;
    for (int i = 0; i < 200; ++i) many.push_back({.name = "f" + std::to_string(i), .data = "x"});
    write("m.tar.gz", tar_gz_bytes(many));
    // Makes sure the listing has to read the archive and is not answered from the cache.
    archive_listing_cache_clear();
    CancelFlag cancel;
    // Cancelled before the call, so the result does not depend on timing.
    cancel.cancel();
    auto listed = archive_list_folder(path("m.tar.gz"), cancel);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::Interrupted);
    // A cancelled listing is not remembered as a short one.
    EXPECT_EQ(archive_list_folder(path("m.tar.gz"), CancelFlag())->size(), 200u);
}

}  // namespace
