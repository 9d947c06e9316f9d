/*
 * Checks which device is found for a mount point and which udisksctl commands an eject runs. The
 * first test feeds a made-up mount table to the lookup. The second takes a real mount of this
 * machine, puts a recording script ahead of the real tool in PATH, ejects twice and compares the
 * recorded calls. PATH belongs to the whole process, so it must be set before the first eject and
 * restored before a check can leave the test.
 */
#include "platform/drive_eject.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick::platform {
namespace {

TEST(DriveEject, TheDeviceMountedAtAPoint) {
    const std::vector<MountInfo> mounts = {
        {"/", "ext4", "/dev/vda1", "/", 0},
        {"/media/stick", "vfat", "/dev/sdb1", "/", 0},
        {"/mnt/share", "nfs4", "server:/export", "/", 0},
        {"/media/again", "vfat", "/dev/sdc1", "/", 0},
        {"/media/again", "tmpfs", "tmpfs", "/", 0},  // mounted over it: in sight now
    };
    // The point must match exactly, so "/media" and "/media/stick/sub" give nothing. For
    // "/media/again" the later tmpfs entry decides: the hidden /dev/sdc1 is not used as a
    // fallback.
    struct Case {
        const char* point;
        std::optional<std::string> device;
    } cases[] = {
        {"/media/stick", "/dev/sdb1"},  {"/", "/dev/vda1"},       {"/mnt/share", std::nullopt},
        {"/media/again", std::nullopt}, {"/media", std::nullopt}, {"/media/stick/sub", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mount_device_of(c.point, mounts), c.device) << c.point;
}

// udisksctl stands in as a script that records its arguments and fails the
// way udisks does when the drive is busy (no udisks daemon runs in tests).
TEST(DriveEject, UnmountThenPowerOffAndUdisksOwnMessageOnFailure) {
    std::string point, device;
    // eject_drive is given just a mount point, so the test needs one that is really mounted here.
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string text((std::istreambuf_iterator<char>(mountinfo)), std::istreambuf_iterator<char>());
    for (const auto& m : parse_mountinfo(text))
        if (m.source.rfind("/dev/", 0) == 0 && m.mount_point.find(' ') == std::string::npos) {
            // There is no break, so the last fitting entry wins.
            point = m.mount_point;
            device = m.source;
        }
    if (point.empty()) GTEST_SKIP() << "no file system of a device is mounted here";
    test::TempFolder bin("eject");
    const std::string log = bin.path() + "/calls";
    const std::string script = bin.path() + "/udisksctl";
    // The script logs its arguments as one line per call. Unmount fails while a file named "busy"
    // lies beside it, and power-off fails every time.
    std::ofstream(script) << "#!/bin/sh\necho \"$*\" >>'" << log << "'\nif [ -e '" << bin.path()
                          << "/busy' ] && [ \"$1\" = unmount ]; then echo 'Error unmounting: target is busy' >&2; "
                             "exit 1; fi\n[ \"$1\" = power-off ] && exit 1\nexit 0\n";
    ::chmod(script.c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    // Copied because the setenv below may invalidate the pointer from getenv. The script's folder
    // goes first in PATH: without that a real udisksctl could be run on a real device.
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", (bin.path() + ":" + saved).c_str(), 1);

    // A drive that cannot be powered off still counts as ejected once unmounted.
    Status ok = eject_drive(point);
    EXPECT_TRUE(ok) << (ok ? "" : test::english(ok.error()));
    // The file's presence is the switch, its content does not matter. The next unmount fails.
    std::ofstream(bin.path() + "/busy") << "";
    Status busy = eject_drive(point);
    ::setenv("PATH", saved.c_str(), 1);
    // Comes after PATH is restored, because a failing ASSERT leaves the test at once.
    ASSERT_FALSE(busy);
    // The tool's error output becomes the message, without its final line break.
    EXPECT_EQ(test::english(busy.error()), "Error unmounting: target is busy");

    std::ifstream calls(log);
    std::string all((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
    // Three calls for two ejects: after the failed unmount no power-off may follow.
    EXPECT_EQ(all, "unmount --no-user-interaction --block-device " + device +
                       "\npower-off --no-user-interaction --block-device " + device +
                       "\nunmount --no-user-interaction --block-device " + device + "\n");
    // The log has been read and PATH restored by now, so this checks the result alone.
    EXPECT_FALSE(eject_drive("/no/such/mount/point"));
}

}  // namespace
}  // namespace varnwick::platform
