/*
 * Marks a temporary file as downloaded and checks the stored attribute byte for byte, then checks
 * that an unmarked file and one with another zone do not count as marked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "infra/zone_mark.hpp"
#include "platform/file_ops_temp.hpp"

using namespace varnwick;

namespace {
class ZoneMark : public TempTree {};
}  // namespace

TEST_F(ZoneMark, WrittenExactlyAndCheckedExactly) {
    write("download.bin", "x");
    int fd = open(path("download.bin").c_str(), O_RDWR);
    ASSERT_TRUE(xfer_mark_downloaded(path("download.bin"), fd).ok());
    close(fd);
    char buf[64] = {};
    ssize_t n = getxattr(path("download.bin").c_str(), "user.Zone.Identifier", buf, sizeof buf);
    if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
    // 16 bytes for the first line and 10 for the second, each with its CRLF and no terminating
    // NUL.
    ASSERT_EQ(n, 26);
    EXPECT_EQ(std::string(buf, 26), "[ZoneTransfer]\r\nZoneId=3\r\n");
    EXPECT_TRUE(zone_mark_present(path("download.bin")));

    write("local.bin", "y");
    EXPECT_FALSE(zone_mark_present(path("local.bin")));
    ASSERT_EQ(setxattr(path("local.bin").c_str(), "user.Zone.Identifier", "[ZoneTransfer]\r\nZoneId=2\r\n", 26, 0), 0);
    EXPECT_FALSE(zone_mark_present(path("local.bin")));
}
