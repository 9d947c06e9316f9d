#pragma once
// Mounted file systems (from /proc/self/mountinfo) and the space of a volume.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnwick::platform {

enum class MountKind : std::uint8_t { Fixed, Removable, Network, Optical, RamDisk, Unknown };

struct MountInfo {
    std::string mount_point;  // raw bytes, escapes decoded
    std::string fs_type;      // "ext4", "nfs4", "fuse.sshfs" …
    std::string source;       // "/dev/sda1", "server:/export" …
    std::string root;         // the part of the file system mounted here
    std::uint64_t dev = 0;    // makedev(major, minor)
};

// Parses mountinfo text. Every line that parses is kept, in file order; a
// mount point that appears twice keeps only its last (visible) mount.
std::vector<MountInfo> parse_mountinfo(std::string_view text);

// What a desktop file manager lists as drives: "/", and the mounts of real,
// removable and network file systems outside the system's own trees (so
// /home, /media, /run/media, /mnt and the like). Left out: kernel and pseudo
// file systems, tmpfs and the like, container layers (overlay, squashfs),
// and whatever lies below /proc, /sys, /dev, /tmp, /run (but /run/media),
// /boot, /efi, /etc, /usr, /var and /snap. "/" comes first, the rest ordered
// by mount point.
std::vector<MountInfo> user_mounts(std::vector<MountInfo> all);

// user_mounts of the running system; empty when mountinfo cannot be read.
std::vector<MountInfo> read_user_mounts();

// The kind of drive a mount is, from its file system type and the block
// device behind it.
MountKind mount_kind(const MountInfo& m);

// The file-system label of the device behind a mount; empty when it has none.
std::string mount_label(const MountInfo& m);

// The name shown for a mount: its label, else the last component of the mount
// point, "/" for the root.
std::string mount_display_name(const MountInfo& m);

struct VolumeStats {
    std::uint64_t total = 0;
    std::uint64_t free = 0;  // what the current user may still use
};

// statvfs of `path` on a helper thread; no answer within `timeout` gives
// nothing, so a hung network mount never holds the caller. A path whose
// earlier query still hangs is not asked again until that one returns.
std::optional<VolumeStats> volume_stats(const std::string& path,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(1));

}  // namespace varnwick::platform
