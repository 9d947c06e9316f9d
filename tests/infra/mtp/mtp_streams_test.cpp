/*
 * Checks reading and writing file contents on an MTP device through the remote_ readers and
 * writers. A read takes pieces straight from the device or, where it cannot give parts, goes
 * through a copy fetched into the cache folder. A write is staged in that folder and sent to the
 * device only by finish_writer, so a writer dropped earlier leaves the device as it was. The tests
 * compare the fake's contents and the number of scratch entries before and after these steps.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "infra/mtp/mtp_items.hpp"
#include "infra/mtp/mtp_streams.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "mtp_world.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using test::FakeMtpDevice;
using test::MtpWorld;

constexpr std::uint32_t kStorage = 0x10001;
const std::string kKey = "usb:1:4";

// A device with one storage and an empty DCIM folder; the helpers open locations on it and read
// names and contents back from the fake.
struct Camera {
    MtpWorld world;
    std::uint32_t dcim = 0;
    Camera() {
        world.fake->add_device("Camera", kKey);
        world.fake->add_storage(kKey, kStorage, "Card");
        dcim = world.fake->add_folder(kKey, kStorage, kMtpStorageTop, "DCIM");
        mtp_refresh_devices();
    }
    RemoteHandle at(const std::string& path) { return *remote_open("mtp://Camera" + path); }
    std::vector<std::string> names() { return world.fake->names_in(kKey, kStorage, dcim); }
    std::string content(const std::string& name) {
        // Looks the id up on each call, because replacing a file gives it a new object.
        return world.fake->content_of(kKey, world.fake->id_of(kKey, kStorage, dcim, name));
    }
};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    // The i / 7 term keeps the bytes from repeating every 256, so a lost or misplaced piece shows:
    // byte 0 is 0 and byte 256 is 36.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

// Runs a whole upload and returns the first error. If a write fails, the writer is dropped
// unfinished; a failure to send comes from finish_writer.
Status upload(RemoteHandle file, const std::string& bytes) {
    auto writer = remote_open_writer(file);
    if (!writer) return std::move(writer).take_error();
    if (auto w = (*writer)->write_all(bytes); !w) return w;
    return finish_writer(std::move(writer).value());
}

TEST(MtpStreams, ReadsTheWholeFileInPiecesOrThroughAFetchedCopy) {
    for (bool parts : {true, false}) {
        SCOPED_TRACE(parts ? "partial reads" : "fetched copy");
        Camera cam;
        cam.world.fake->with(kKey, [&](FakeMtpDevice& d) { d.reads_parts = parts; });
        // With the buffer of 65,537 bytes below, full reads would give four pieces and a rest of
        // 37,853 bytes. The odd sizes keep the pieces from lining up with round block sizes.
        const std::string bytes = pattern(300'001);
        cam.world.fake->add_file(kKey, kStorage, cam.dcim, "clip.mov", bytes);
        {
            // The inner block ends the reader's life before the last scratch check, since a
            // fetched copy stays as long as its reader.
            auto reader = remote_open_reader(cam.at("/Card/DCIM/clip.mov"));
            ASSERT_TRUE(reader.ok());
            std::string got;
            char buffer[65'537];
            for (;;) {
                auto n = (*reader)->read(buffer, sizeof buffer);
                ASSERT_TRUE(n.ok()) << test::english(n.error());
                // Zero bytes mean the end; a shorter piece does not, so the loop goes on after
                // one.
                if (*n == 0) break;
                got.append(buffer, *n);
            }
            EXPECT_EQ(got, bytes);
            if (!parts) {
                EXPECT_GT(cam.world.scratch_left(), 0u);
            }
        }
        EXPECT_EQ(cam.world.scratch_left(), 0u);
    }
}

TEST(MtpStreams, AFileThatEndsBeforeItsSizeIsAnError) {
    Camera cam;
    const auto id = cam.world.fake->add_file(kKey, kStorage, cam.dcim, "cut.jpg", "0123456789");
    auto reader = remote_open_reader(cam.at("/Card/DCIM/cut.jpg"));
    ASSERT_TRUE(reader.ok());
    // Cut after the reader was opened: it expects ten bytes and gets five. Taking the early end as
    // normal would pass off a broken copy as whole.
    cam.world.fake->with(kKey, [&](FakeMtpDevice& d) { d.content[id] = "01234"; });
    std::string got;
    auto n = (*reader)->read_to_end(got);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().kind, ErrorKind::UnexpectedEof);

    auto folder = remote_open_reader(cam.at("/Card/DCIM"));
    // A folder is refused on opening, before any read.
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, ErrorKind::IsADirectory);
}

TEST(MtpStreams, AnUploadReachesTheDeviceOnlyAtFinishAndLeavesNoStagedFile) {
    Camera cam;
    const std::string bytes = pattern(200'000);
    auto writer = remote_open_writer(cam.at("/Card/DCIM/new 🎉.bin"));
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->write_all(bytes).ok());
    // All bytes are written by now, yet the device shows no file; they are only in the staged one.
    EXPECT_TRUE(cam.names().empty());
    EXPECT_GT(cam.world.scratch_left(), 0u);
    ASSERT_TRUE(finish_writer(std::move(writer).value()).ok());
    EXPECT_EQ(cam.names(), (std::vector<std::string>{"new 🎉.bin"}));
    EXPECT_EQ(cam.content("new 🎉.bin"), bytes);
    EXPECT_EQ(cam.world.scratch_left(), 0u);
    // The new file is seen at once, though its folder was walked before.
    EXPECT_TRUE(mtp_metadata(RemoteServer{"", "Camera", 0, RemoteProtocol::Mtp}, "/Card/DCIM/new 🎉.bin").value());
}

TEST(MtpStreams, ADroppedWriterLeavesNothingAnywhere) {
    Camera cam;
    {
        // Never finished: leaving the block destroys the writer, which has to remove its staged
        // file.
        auto writer = remote_open_writer(cam.at("/Card/DCIM/half.bin"));
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE((*writer)->write_all(pattern(5000)).ok());
    }
    EXPECT_TRUE(cam.names().empty());
    EXPECT_EQ(cam.world.scratch_left(), 0u);
}

TEST(MtpStreams, ReplacingKeepsTheOldFileUntilTheNewOneIsComplete) {
    Camera cam;
    auto& f = *cam.world.fake;
    const auto old = f.add_file(kKey, kStorage, cam.dcim, "IMG_1.JPG", "old content");

    // A send that breaks off: the old file stays, no part of the new one does.
    f.with(kKey, [](FakeMtpDevice& d) { d.fail_sends = true; });
    // Fails while sending, after the content was staged in full. The new file therefore has to be
    // complete on the device before the old one is deleted.
    auto failed = upload(cam.at("/Card/DCIM/IMG_1.JPG"), pattern(10'000));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(cam.names(), (std::vector<std::string>{"IMG_1.JPG"}));
    EXPECT_EQ(f.content_of(kKey, old), "old content");
    EXPECT_EQ(cam.world.scratch_left(), 0u);

    f.with(kKey, [](FakeMtpDevice& d) { d.fail_sends = false; });
    // Other letter case still means the same file, so this replaces IMG_1.JPG. The new file is a
    // separate object, hence the old id is gone.
    ASSERT_TRUE(upload(cam.at("/Card/DCIM/img_1.jpg"), "new content").ok());
    EXPECT_FALSE(f.exists(kKey, old));
    ASSERT_EQ(cam.names().size(), 1u);
    EXPECT_EQ(cam.content(cam.names()[0]), "new content");
}

TEST(MtpStreams, NewEmptyFilesAndFilesInTheDeviceRootAreRefusedWhereTheyMustBe) {
    Camera cam;
    cam.world.fake->add_file(kKey, kStorage, cam.dcim, "taken.txt", "keep");
    // Unlike an upload, which replaces a file of that name, making an empty file refuses a taken
    // name in any ASCII case.
    auto taken = mtp_create_empty_file(cam.at("/Card/DCIM/TAKEN.TXT"));
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(cam.content("taken.txt"), "keep");
    // A folder is never replaced by a file.
    auto over_folder = upload(cam.at("/Card/dcim"), "x");
    ASSERT_FALSE(over_folder.ok());
    EXPECT_EQ(over_folder.error().kind, ErrorKind::AlreadyExists);

    ASSERT_TRUE(mtp_create_empty_file(cam.at("/Card/DCIM/empty.txt")).ok());
    EXPECT_EQ(cam.names(), (std::vector<std::string>{"taken.txt", "empty.txt"}));
    EXPECT_EQ(cam.content("empty.txt"), "");

    auto in_root = remote_open_writer(cam.at("/file.txt"));
    // Refused when the writer is opened, so no content is accepted for a place that cannot hold
    // it.
    ASSERT_FALSE(in_root.ok());
    EXPECT_EQ(in_root.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(test::russian(in_root.error().message), "Файлы нельзя класть в корень устройства — откройте его хранилище");
    // Covers every attempt above: neither the refused ones nor the finished one left a staged
    // file.
    EXPECT_EQ(cam.world.scratch_left(), 0u);
}

}  // namespace
}  // namespace varnwick
