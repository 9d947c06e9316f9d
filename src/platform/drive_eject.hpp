#pragma once
// Ejecting a removable drive: the file system is unmounted and the drive
// powered off through udisks (`udisksctl`), as the desktop's own file
// manager does it, so no root rights are needed.
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "platform/mounts.hpp"

namespace varnwick::platform {

// The block device mounted at `mount_point` ("/dev/sdb1"); nothing when no
// device file is mounted there.
std::optional<std::string> mount_device_of(const std::string& mount_point, const std::vector<MountInfo>& mounts);

// Unmounts the drive mounted at `mount_point` (of the running system's mount
// table), then powers it off. A failed unmount gives udisks' own message;
// a drive that cannot be powered off (a card reader, a loop device) counts as
// ejected once its file system is unmounted. Blocks until udisks answers.
Status eject_drive(const std::string& mount_point);

}  // namespace varnwick::platform
