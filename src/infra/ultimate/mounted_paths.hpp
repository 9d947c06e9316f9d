#pragma once
// Whether a path the C64 Ultimate reports for a drive or an IEC partition may
// name a disk image known by its FTP path. The device reports folder and file
// apart, absolute or relative, with "/" or "\", and sometimes as short 8.3
// aliases; its storage is FAT, so names that differ only in ASCII letter case
// name the same file. Whatever may name the image counts as naming it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct DevicePath {
    std::vector<std::string> components;
    bool absolute = false;  // the text began with "/" or "\"
};

// What a drive entry of the device's `drives` reply says about its image.
struct DriveImageReport {
    std::optional<std::string> image_file;
    std::optional<std::string> image_path;
    // The IEC partition folders; nothing when no list was reported.
    std::optional<std::vector<std::string>> partitions;
};

// Splits on "/" and "\", drops empty parts and ".", resolves "..", and trims
// trailing dots and blanks from each part (FAT ignores them).
Result<DevicePath, Message> mounted_split_device_path(std::string_view text);

// Two file names may name one file: equal in ASCII case, or one is a short
// alias ("GALAXY~1.D64") and the extensions agree in their first three
// characters.
bool mounted_names_may_match(std::string_view a, std::string_view b);

// `image` is the image's own component list, never empty.
bool mounted_matches_validated_image(const std::vector<std::string>& image, const std::vector<std::string>& candidate,
                                     bool candidate_absolute);

// Nothing when the drive cannot be using the image; else the refusal naming
// `drive` as the device sent it.
std::optional<Message> mounted_check_drive_image(const DriveImageReport& report,
                                                     const std::vector<std::string>& image, std::string_view drive);

}  // namespace varnwick
