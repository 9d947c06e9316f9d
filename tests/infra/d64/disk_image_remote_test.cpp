// A disk image on an FTP server (a private vsftpd) opened as a folder: the
// image is read through the server's byte stream and lists as the same image
// does on the local disk; its files read byte-identical.
#include <gtest/gtest.h>

#include <filesystem>

#include "d64_fixtures.hpp"
#include "d64_jobs.hpp"
#include "domain/language.hpp"
#include "infra/archive/member_data.hpp"
#include "infra/disk_images/disk_image_io.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/services/file_services.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace varnwick::testing;
namespace fs = std::filesystem;

// A private vsftpd serving `served`, connected as `start`.
class DiskImageOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("cc1541")) GTEST_SKIP() << "cc1541 is installed by scripts/setup.sh";
        auto connected = ftp_connect(server.server(), std::nullopt);
        ASSERT_TRUE(connected.ok());
        start = *connected;
    }

    TempTree t;
    Vsftpd server{t.root()};
    const std::string served = server.root();
    Location start;
    const FileServices services = fs_services_create(RepaintNotifier());
};

TEST_F(DiskImageOnServer, FtpImageListsAndReadsLikeTheLocalOne) {
    write_file(fs::path(served) / "big.bin", pattern(40000, 4));
    write_file(fs::path(served) / "one.bin", pattern(1, 1));
    ASSERT_EQ(run_tool({"cc1541", "-n", "on a server", "-f", "big", "-w", "big.bin", "-f", "one", "-T", "SEQ", "-w",
                        "one.bin", "disk.d64"},
                       served)
                  .exit_code,
              0);
    const auto image = ftp_disk_image_location_of(start + "/disk.d64");
    ASSERT_TRUE(image.has_value());

    auto remote = services.provider->list_folder(*image, CancelFlag(), false);
    ASSERT_TRUE(remote.ok()) << test::english(remote.error());
    auto local = services.provider->list_folder(served + "/disk.d64", CancelFlag(), false);
    ASSERT_TRUE(local.ok());
    ASSERT_EQ(remote->size(), 2u);
    for (std::size_t i = 0; i < remote->size(); ++i) {
        EXPECT_EQ((*remote)[i].name, (*local)[i].name);
        EXPECT_EQ((*remote)[i].size, (*local)[i].size);
        EXPECT_EQ((*remote)[i].type(), (*local)[i].type());
        EXPECT_EQ((*remote)[i].os_name, *image + "/" + (*remote)[i].name);
    }
    const auto note = disk_image_note(*image);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->disk_name, "ON A SERVER");
    EXPECT_EQ(services.provider->metadata(*image + "/BIG.prg")->size, 40000u);

    // Its files read as the viewer and the transfers read them.
    for (const auto& [name, data] : {std::pair{"BIG.prg", pattern(40000, 4)}, std::pair{"ONE.seq", pattern(1, 1)}}) {
        auto read = archive_read_member(*image + "/" + name, 1 << 20, false, CancelFlag());
        ASSERT_TRUE(read.ok()) << test::english(read.error());
        EXPECT_EQ(read->bytes, data) << name;
    }

    // A file on the server that is no image, and one that is missing, fail.
    write_file(fs::path(served) / "cut.d64", pattern(1000, 2));
    auto cut = services.provider->list_folder(*ftp_disk_image_location_of(start + "/cut.d64"), CancelFlag(), false);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().kind, ErrorKind::InvalidData);
    EXPECT_FALSE(
        services.provider->list_folder(*ftp_disk_image_location_of(start + "/none.d64"), CancelFlag(), false).ok());
}

// PRG and SEQ files on an FTP server copy into a local image: read through
// the byte stream, byte-identical when copied out again.
TEST_F(DiskImageOnServer, FilesOnAServerImportIntoALocalImage) {
    write_file(fs::path(served) / "Game.prg", pattern(40000, 7));
    write_file(fs::path(served) / "notes.seq", pattern(255, 8));
    const fs::path local = t.path("local");
    fs::create_directory(local);
    ASSERT_EQ(run_tool({"cc1541", "-n", "import", "disk.d64"}, local).exit_code, 0);
    const std::string image = (local / "disk.d64").string();
    auto outcome =
        run_job_to_end(services, ImportToDiskImageJob{{start + "/Game.prg", start + "/notes.seq"}, image, false});
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(test::english(*outcome), "D64: added 2, replaced 0, skipped 0");
    for (const auto& [name, data] :
         {std::pair{"GAME.prg", pattern(40000, 7)}, std::pair{"NOTES.seq", pattern(255, 8)}}) {
        auto read = archive_read_member(image + "/" + name, 1 << 20, false, CancelFlag());
        ASSERT_TRUE(read.ok()) << name << ": " << test::english(read.error());
        EXPECT_EQ(read->bytes, data) << name;
    }
    EXPECT_EQ(run_tool({"cc1541", "-V", "disk.d64"}, local).exit_code, 0);

    // A missing file on the server fails with its address and changes nothing.
    const Bytes before = read_file(image);
    outcome = run_job_to_end(services, ImportToDiskImageJob{{start + "/none.prg"}, image, false});
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(test::english(outcome.error()).find("none.prg"), std::string::npos) << test::english(outcome.error());
    EXPECT_EQ(read_file(image), before);
}

}  // namespace
}  // namespace varnwick
