#pragma once
// Checks on the C64 Ultimate's drives before a disk image on its storage is
// touched: no drive and no IEC partition may be using an image that is about
// to be rewritten.
#include <optional>
#include <string>
#include <string_view>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/ultimate/drive_access.hpp"

namespace varnwick {

class UltimateClient;

// Nothing when no drive reports `image_path` (an absolute FTP path of a D64)
// as mounted and no IEC partition lies at or inside it; else why not.
std::optional<Message> ultimate_check_image_unused(UltimateClient& client, std::string_view image_path);

// The one entry of the drive, reported completely and switched on.
Result<FloppyDriveState, Message> ultimate_check_drive_ready(UltimateClient& client, FloppyDrive drive);

// Whether the drive shows the image at `path` (absolute, "/" only), whether
// the device reports the whole path as the file or folder and file apart;
// names compare ignoring ASCII letter case, as on the device's FAT storage.
bool ultimate_drive_shows_image(const FloppyDriveState& status, std::string_view path);

// Mounts the device's image at `path` read-only, under the session lock,
// after checking that the drive still holds `expected` (or nothing), and
// confirms that the drive shows it afterwards.
std::optional<Message> ultimate_mount_device_image(UltimateClient& client, FloppyDrive drive,
                                                       const std::optional<std::string>& expected,
                                                       const std::string& path);

}  // namespace varnwick
