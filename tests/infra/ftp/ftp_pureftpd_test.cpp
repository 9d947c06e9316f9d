// The FTP client against a real pure-ftpd, which announces MLST: listings
// come as MLSD fact lines with exact times.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "infra/ftp/ftp_listing.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ftp/listing_lines.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time alike, to whole seconds. A failed ASSERT here returns from
// this helper alone; the calling test goes on, marked as failed.
void set_mtime(const std::string& path, std::int64_t unix_seconds) {
    const timespec times[2] = {{unix_seconds, 0}, {unix_seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Walks one file through upload, download, rename and removal, comparing with the served folder on
// disk so that the client isn't checked just against itself. Each step needs the one before it.
TEST(FtpPureFtpd, ListsWithMlsdAndMovesFilesBothWays) {
    testing::TempTree t;
    testing::PureFtpd server(t.root());
    if (!server.available()) GTEST_SKIP() << server.why_not();

    // 3 February 2021, 04:05:06 UTC, which is 14706 seconds into the day. The odd seconds would
    // show up a listing that rounds to minutes.
    const std::int64_t when = days_from_civil(2021, 2, 3) * 86400 + 4 * 3600 + 5 * 60 + 6;
    t.dir("served/sub");
    ::chmod(t.path("served/sub").c_str(), 0777);  // the server's sessions run as "nobody"
    t.file("served/sub/inner.bin", 5);
    const std::string local = t.path("up.bin");
    testing::write_random_file(local, 256 * 1024 + 1, 11);
    fs::copy_file(local, t.path("served/old.bin"));
    set_mtime(t.path("served/old.bin"), when);
    // Comes after inner.bin is created, since adding an entry to a folder updates that folder's
    // modification time.
    set_mtime(t.path("served/sub"), when);
    ::chmod(t.path("served/old.bin").c_str(), 0666);

    auto start = ftp_connect(server.server(), std::string("secret"));
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    EXPECT_EQ(*start, remote_url_with_path(server.server(), "/"));
    // Makes sure the exact times below come from MLSD and not from another listing form.
    ASSERT_TRUE(ftp_registered_session(server.server())->uses_mlsd());

    auto listed = remote_list_folder(*start, CancelFlag(), false);
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    ASSERT_EQ(listed->size(), 2u) << "the folder itself and its parent are not entries";
    for (const FileEntry& e : *listed) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.modified, file_time_from_unix(when));
        EXPECT_EQ(e.is_dir, e.name == "sub");
        EXPECT_EQ(e.size, e.is_dir ? 0u : 256u * 1024 + 1);
    }

    auto target = remote_open(*start + "new.bin");
    ASSERT_TRUE(target.ok());
    auto writer = remote_open_writer(*target);
    ASSERT_TRUE(writer.ok());
    std::ifstream in(local, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_TRUE((*writer)->write_all(bytes).ok());
    // The writer has to be finished before the served file is hashed, as data may still be on its
    // way until then.
    ASSERT_TRUE(finish_writer(std::move(writer).value()).ok());
    EXPECT_EQ(testing::sha256sum(t.path("served/new.bin")), testing::sha256sum(local));

    auto reader = remote_open_reader(*target);
    ASSERT_TRUE(reader.ok());
    std::string back;
    ASSERT_TRUE((*reader)->read_to_end(back).ok());
    EXPECT_EQ(back, bytes);

    auto moved = remote_open(*start + "sub/moved.bin");
    ASSERT_TRUE(moved.ok());
    Status renamed = remote_rename(*target, *moved);
    ASSERT_TRUE(renamed.ok()) << test::english(renamed.error());
    EXPECT_TRUE(fs::exists(t.path("served/sub/moved.bin")));
    // Counts old.bin and moved.bin at 262145 bytes each, plus the 5 bytes of sub/inner.bin:
    // 524295. It shows that subfolders are included and that the rename left no copy behind.
    EXPECT_EQ(remote_folder_size(*start, CancelFlag()), (FolderSize{2 * (256 * 1024 + 1) + 5, 0}));
    ASSERT_TRUE(remote_remove_file(*moved).ok());
    EXPECT_FALSE(fs::exists(t.path("served/sub/moved.bin")));
}

}  // namespace
}  // namespace varnwick
