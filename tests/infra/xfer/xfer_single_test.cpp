// Single items on every writable kind of place: new files and folders, the
// existence test, limited reads, whole writes and checksums, checked from
// outside (the server's disk, sha256sum, the simulated device's memory).
#include <gtest/gtest.h>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/services/item_write.hpp"
#include "infra/xfer/xfer_single.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using test::Place;
using test::PlaceKind;
using test::Places;

// Adds nothing of its own: the set of places comes from the base fixture, and the class gives
// these tests a suite name.
class TransferSingle : public test::PlacesWithSmbSuite {};

TEST_F(TransferSingle, CreateReadWriteAndHashOnEveryKind) {
    // One byte more than 4 MiB (4 * 1,048,576 + 1). The 10,000,000-byte file below is longer, so
    // the limit really cuts the read.
    constexpr std::uint64_t kEditorLimit = 4'194'305;
    for (const Place& p : places->all()) {
        if (!p.writable) continue;
        SCOPED_TRACE(p.name);
        // The place's name goes into the folder name, so two places that share storage would still
        // not meet each other's items.
        const std::string tag = "single-" + p.name;

        // One call has to make three levels, since nothing has created the tag folder or "deep"
        // before it.
        const Status made = xfer_create_folder(p.url(tag + "/deep/er"));
        ASSERT_TRUE(made.ok()) << test::english(made.error());
        EXPECT_TRUE(xfer_create_folder(p.url(tag + "/deep/er")).ok()) << "an existing folder is fine";
        ASSERT_TRUE(xfer_create_file(p.url(tag + "/deep/er/new.txt")).ok());
        EXPECT_EQ(p.read(tag + "/deep/er/new.txt"), "");
        // Files differ from folders here: creating a folder again succeeds, creating a file again
        // is refused with AlreadyExists.
        const Status again = xfer_create_file(p.url(tag + "/deep/er/new.txt"));
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists);
        EXPECT_TRUE(xfer_path_exists(p.url(tag + "/deep/er/new.txt")));
        EXPECT_FALSE(xfer_path_exists(p.url(tag + "/deep/er/none.txt")));

        const std::string big = test::bytes_of(10'000'000, 5);
        p.put(tag + "/big.bin", big);
        auto head = xfer_read_file(p.url(tag + "/big.bin"), kEditorLimit);
        ASSERT_TRUE(head.ok()) << test::english(head.error());
        // The size is that of the whole file, 10,000,000, while the bytes stop at 4,194,305.
        // Comparing the two tells a caller that the content was cut.
        EXPECT_EQ(head->size, big.size());
        ASSERT_EQ(head->bytes.size(), kEditorLimit);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes of
        // them, on a mismatch.
        EXPECT_TRUE(std::string(head->bytes.begin(), head->bytes.end()) == big.substr(0, kEditorLimit));
        // Reading a folder as a file has to fail with NotFound, not succeed with empty content.
        auto folder = xfer_read_file(p.url(tag + "/deep"), kEditorLimit);
        ASSERT_FALSE(folder.ok());
        EXPECT_EQ(folder.error().kind, ErrorKind::NotFound);

        // Saving replaces the whole file, also one that was longer.
        ASSERT_TRUE(xfer_write_file(p.url(tag + "/big.bin"), "Привет 👋").ok());
        // Read back past the transfer layer. Any tail left from the 10,000,000 bytes that stood
        // here before would make the strings differ.
        EXPECT_EQ(p.read(tag + "/big.bin"), "Привет 👋");
        // The viewers and the editor read and save through the same layer.
        ASSERT_TRUE(item_write_bytes(p.url(tag + "/big.bin"), "Ещё раз 🎵").ok());
        EXPECT_EQ(p.read(tag + "/big.bin"), "Ещё раз 🎵");
        auto viewed = preview_read(p.url(tag + "/big.bin"), 1 << 20, true, CancelFlag());
        ASSERT_TRUE(viewed.ok()) << test::english(viewed.error());
        EXPECT_EQ(std::string(viewed->bytes.begin(), viewed->bytes.end()), "Ещё раз 🎵");

        // The large content goes to a fresh name, because big.bin now holds the short text.
        p.put(tag + "/hash.bin", big);
        auto digest = xfer_sha256_file(p.url(tag + "/hash.bin"), CancelFlag());
        ASSERT_TRUE(digest.ok()) << test::english(digest.error());
        // sha256sum can only be run on a place whose files lie on a disk in reach. Elsewhere just
        // the length is checked: 32 bytes written as 64 hex digits.
        if (!p.disk_root.empty()) {
            EXPECT_EQ(*digest, testing::sha256sum(p.disk_root + "/" + tag + "/hash.bin"));
        } else {
            EXPECT_EQ(digest->size(), 64u);
        }
    }
}

TEST_F(TransferSingle, ContainersAreReadThroughTheArchiveLayerAndServerImagesAreReadOnly) {
    const Place& archive = *places->find(PlaceKind::Archive);
    const Place& local = *places->find(PlaceKind::Local);
    // The member's bytes are also put on the local disk, so that sha256sum can hash them without
    // any archive code taking part.
    local.put("hash/single.bin", places->archive_files.at("single.bin"));
    auto member = xfer_sha256_file(archive.url("single.bin"), CancelFlag());
    ASSERT_TRUE(member.ok()) << test::english(member.error());
    EXPECT_EQ(*member, testing::sha256sum(local.disk_root + "/hash/single.bin"));
    // A limit of 126 cuts inside the member, yet the reported size must still be the member's full
    // one.
    auto read = xfer_read_file(archive.url("single.bin"), 126);
    ASSERT_TRUE(read.ok()) << test::english(read.error());
    EXPECT_EQ(read->size, places->archive_files.at("single.bin").size());
    EXPECT_EQ(read->bytes.size(), 126u);

    const Place* image = places->find(PlaceKind::ServerDiskImage);
    // The skip ends the test here, after the archive checks have already run and counted.
    if (!image) GTEST_SKIP() << "cc1541 is installed by scripts/setup.sh";
    // The existence test says false for a path inside the image, although the same path is hashed
    // successfully below. False is therefore no proof that a file cannot be read.
    EXPECT_FALSE(xfer_path_exists(image->url("BIG.prg")));
    const Status write = xfer_write_file(image->url("BIG.prg"), "x");
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(test::english(write.error()), "This FTP disk image is read-only.");
    local.put("hash/BIG.prg", places->image_files.at("BIG.prg"));
    // Hashed after the refused write and compared with the known bytes, so a write that was
    // refused but still changed the file would show up.
    auto hashed = xfer_sha256_file(image->url("BIG.prg"), CancelFlag());
    ASSERT_TRUE(hashed.ok()) << test::english(hashed.error());
    EXPECT_EQ(*hashed, testing::sha256sum(local.disk_root + "/hash/BIG.prg"));
}

}  // namespace
}  // namespace varnwick
