/*
 * Feeds one fixed mountinfo text through parse_mountinfo and user_mounts and checks what survives
 * each step. Kind and display name are checked on hand-made MountInfo values instead. The last two
 * tests ask the running system, so they check only relations that hold on any machine, not exact
 * values.
 */
#include "platform/mounts.hpp"

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include "local_fs_temp_tree.hpp"

namespace varnwick::platform {
namespace {

// The optional fields before the lone "-" vary: the /run line carries shared:5 there, the /proc
// line nothing. Type and source must therefore be found from the dash, not by counting from the
// left. Two tests read this text, so a line added for one can change the list the other expects.
constexpr std::string_view kSample =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
    "25 24 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
    "26 28 0:24 / /run rw shared:5 - tmpfs tmpfs rw\n"
    "27 26 0:25 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "29 28 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "30 28 7:3 / /snap/core/1 ro - squashfs /dev/loop3 ro\n"
    "31 28 0:26 / /media/me/My\\040Stick rw - vfat /dev/sdb1 rw\n"
    "32 23 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
    "33 28 0:40 / /mnt/share rw - nfs4 srv:/export rw\n"
    "34 28 0:41 / /var/lib/docker/x rw - overlay overlay rw\n"
    "35 28 0:42 / /tmp rw - tmpfs tmpfs rw\n"
    "garbage line without fields\n"
    "36 28 0:43 / /mnt/share rw - nfs4 srv:/other rw\n"
    "37 28 8:5 / /home rw - ext4 /dev/sda5 rw\n"
    "38 28 8:33 / /run/media/me/CARD rw - exfat /dev/sdc1 rw\n"
    "39 27 0:44 / /run/user/1000/doc rw - fuse.portal portal rw\n"
    "40 35 0:45 / /tmp/.mount_App rw - fuse.App App rw\n"
    "41 28 0:46 / /run/netns rw - tmpfs tmpfs rw\n"
    "42 28 8:49 / /data rw - xfs /dev/sdd1 rw\n"
    "43 28 8:2 /containers/x/hosts /etc/hosts rw - ext4 /dev/sda2 rw\n"
    "44 37 0:47 / /home/me/remote rw - fuse.sshfs me@host: rw\n"
    "45 28 0:48 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "46 28 7:4 / /var/lib/snapd/snap/x ro - squashfs /dev/loop4 ro\n";

TEST(Mounts, ParsesFieldsAndDecodesEscapes) {
    auto all = parse_mountinfo(kSample);
    auto it =
        std::find_if(all.begin(), all.end(), [](auto& m) { return m.fs_type == "vfat" && m.source == "/dev/sdb1"; });
    ASSERT_NE(it, all.end());
    // The sample spells the space as \040, octal for 32.
    EXPECT_EQ(it->mount_point, "/media/me/My Stick");
    EXPECT_EQ(it->dev, makedev(0, 26));
    EXPECT_EQ(it->root, "/");
    // A mount point mounted over keeps only the visible, last mount.
    auto share = std::count_if(all.begin(), all.end(), [](auto& m) { return m.mount_point == "/mnt/share"; });
    EXPECT_EQ(share, 1);
    auto last = std::find_if(all.begin(), all.end(), [](auto& m) { return m.mount_point == "/mnt/share"; });
    // Of the two /mnt/share lines the first has srv:/export, the later one srv:/other.
    EXPECT_EQ(last->source, "srv:/other");
}

TEST(Mounts, UserMountsAreWhatADesktopFileManagerLists) {
    auto mounts = user_mounts(parse_mountinfo(kSample));
    std::vector<std::string> points;
    for (auto& m : mounts) points.push_back(m.mount_point);
    // Comparing whole vectors checks order and absence too. The order is by path, not by line:
    // /home comes after /mnt/share in the sample but before it here. A disk type is not enough to
    // be listed: /boot/efi is vfat, and /etc/hosts is ext4 but shows only /containers/x/hosts of
    // its device. Nor is a place under /mnt, as the tmpfs at /mnt/ram is left out.
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/data", "/home", "/home/me/remote", "/media/me/My Stick",
                                                "/mnt/share", "/run/media/me/CARD"}));
    // In a container the root is a layer of its own, and still the root.
    auto layered =
        user_mounts(parse_mountinfo("1 0 0:50 / / rw - overlay overlay rw\n"
                                    "2 1 0:51 / /var/lib/x rw - overlay overlay rw\n"));
    // Both mounts are overlay, so the type alone cannot tell them apart; the mount point "/" does.
    ASSERT_EQ(layered.size(), 1u);
    EXPECT_EQ(layered[0].mount_point, "/");
}

TEST(Mounts, KindFromFileSystemType) {
    struct Case {
        const char* type;
        MountKind kind;
    } cases[] = {
        {"nfs4", MountKind::Network},    {"cifs", MountKind::Network}, {"fuse.sshfs", MountKind::Network},
        {"iso9660", MountKind::Optical}, {"udf", MountKind::Optical},  {"tmpfs", MountKind::RamDisk},
    };
    for (auto& c : cases) {
        MountInfo m;
        // Only the type is set, so the kind has to follow from it without a source or mount point.
        m.fs_type = c.type;
        EXPECT_EQ(mount_kind(m), c.kind) << c.type;
    }
}

TEST(Mounts, DisplayNameIsTheLastComponentOrSlash) {
    MountInfo root{"/", "ext4", "none", "/", 0};
    MountInfo stick{"/media/me/My Stick", "vfat", "none", "/", 0};
    EXPECT_EQ(mount_display_name(root), "/");
    EXPECT_EQ(mount_display_name(stick), "My Stick");
}

TEST(Mounts, RunningSystemListsTheRootFirst) {
    auto mounts = read_user_mounts();
    ASSERT_FALSE(mounts.empty());
    // "/" is a prefix of every absolute path, so it sorts first whatever else is mounted.
    EXPECT_EQ(mounts.front().mount_point, "/");
}

TEST(Mounts, VolumeStatsOfAFolderAndOfNothing) {
    varnwick::testing::TempTree t;
    auto v = volume_stats(t.root());
    ASSERT_TRUE(v.has_value());
    EXPECT_GT(v->total, 0u);
    EXPECT_LE(v->free, v->total);
    // A path that cannot be asked gives no value, which a caller can tell from a full volume with
    // zero bytes free.
    EXPECT_FALSE(volume_stats(t.path("missing")).has_value());
    EXPECT_FALSE(volume_stats("").has_value());
}

}  // namespace
}  // namespace varnwick::platform
