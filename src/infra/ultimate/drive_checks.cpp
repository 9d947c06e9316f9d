/*
 * Compares what a C64 Ultimate reports about its drives with a device path, before a mount or the
 * editing of a D64. ultimate_mount_device_image reads the selected drive before and after the
 * mount through ultimate_check_drive_ready, under one session lock, and confirms the result with
 * ultimate_drive_shows_image. ultimate_check_image_unused goes through the whole drive list
 * instead and stops at the first entry that refuses. In the checks that return an optional
 * Message, a missing or ambiguous report is a refusal and nullopt means go ahead.
 */
#include "infra/ultimate/drive_checks.hpp"

#include <fmt/format.h>

#include <set>

#include "domain/unicode_text.hpp"
#include "infra/ultimate/drive_access.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"

namespace varnwick {
namespace {

// The size test must come first: for a shorter name the subtraction would wrap and substr would
// throw.
bool names_a_d64(std::string_view name) {
    return name.size() >= 4 && ascii_equal_ignore_case(name.substr(name.size() - 4), ".d64");
}

// A partition whose folder, or any folder above it, may be the image file.
std::optional<Message> check_partitions(const std::vector<std::string>& partitions,
                                            const std::vector<std::string>& image, const std::string& drive) {
    for (const auto& text : partitions) {
        auto path = mounted_split_device_path(text);
        if (!path) return path.error();
        // A relative path cannot be placed against the image's absolute one, so it refuses rather
        // than passes.
        if (!path->absolute) {
            return msg("The Ultimate reported an ambiguous IEC partition path for {}.", drive);
        }
        // Grows by one component per round. For /Usb0/x.d64/sub the tested prefixes are /Usb0,
        // /Usb0/x.d64 and /Usb0/x.d64/sub, so a partition inside the image is found at the second.
        std::vector<std::string> leading;
        for (const auto& component : path->components) {
            leading.push_back(component);
            if (mounted_matches_validated_image(image, leading, true)) {
                return msg(
                    "An Ultimate IEC partition references this disk image. Release that partition before copying "
                    "into it.");
            }
        }
    }
    return std::nullopt;
}

Message disk_changed() { return msg("The disk in the selected drive has changed. Refresh its status before continuing."); }

}  // namespace

// On success the drive is enabled and both image texts are present, though possibly empty.
// ultimate_mount_device_image dereferences them on that basis.
Result<FloppyDriveState, Message> ultimate_check_drive_ready(UltimateClient& client, FloppyDrive drive) {
    auto list = ultimate_drive_access()->read_floppies(client);
    if (!list) return list.error();
    const Message not_unique = msg("The Ultimate did not uniquely identify the disk in the selected drive.");
    std::optional<FloppyDriveState> found;
    for (const FloppySlots& element : *list) {
        const auto& entry = drive == FloppyDrive::A ? element.a : element.b;
        if (!entry) continue;
        // A second entry for the drive, in whichever element, refuses instead of one being picked.
        if (found) return not_unique;
        found = entry;
    }
    if (!found) return msg("The Ultimate did not report the selected drive.");
    // Absent differs from empty here: two empty texts describe an empty drive, while a missing one
    // leaves its content unknown.
    if (!found->image_file || !found->image_path) return not_unique;
    if (!found->enabled) return msg("The selected Ultimate drive is disabled.");
    return *found;
}

bool ultimate_drive_shows_image(const FloppyDriveState& status, std::string_view path) {
    if (!status.enabled || !ultimate_valid_image_path(path)) return false;
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = path.substr(0, slash), name = path.substr(slash + 1);
    const std::string_view reported_path = status.image_path ? std::string_view(*status.image_path) : "";
    const std::string_view file = status.image_file ? std::string_view(*status.image_file) : "";
    // The folder cut from path has no trailing slash, so "/Usb0/games/" must become "/Usb0/games"
    // before the two are compared.
    std::string_view trimmed = reported_path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    // The file text may itself be a full path. It must then equal the wanted path, and a reported
    // path, if there is one, must agree as either the folder or the full path.
    if (!file.empty() && file.front() == '/') {
        return ascii_equal_ignore_case(file, path) &&
               (trimmed.empty() || ascii_equal_ignore_case(trimmed, folder) || ascii_equal_ignore_case(trimmed, path));
    }
    // The untrimmed text is tested for the leading slash because a reported "/" trims to nothing.
    // For /x.d64 that equals the empty folder, while a path that was not reported must not match.
    return !reported_path.empty() && reported_path.front() == '/' && ascii_equal_ignore_case(trimmed, folder) &&
           ascii_equal_ignore_case(file, name);
}

std::optional<Message> ultimate_mount_device_image(UltimateClient& client, FloppyDrive drive,
                                                       const std::optional<std::string>& expected,
                                                       const std::string& path) {
    if (!ultimate_valid_image_path(path)) return msg("Select a disk image by its absolute path on the Ultimate.");
    UltimateDriveAccess& access = *ultimate_drive_access();
    // Held until the end: no other media command of this client may slip
    // between the check, the mount and the confirmation.
    auto hold = access.lock_session(client);
    if (!hold) return hold.error();
    auto before = ultimate_check_drive_ready(client, drive);
    if (!before) return before.error();
    // No expected image means the drive must be empty, so a disk inserted since the caller's last
    // status stops the mount.
    if (expected) {
        if (!ultimate_drive_shows_image(*before, *expected)) return disk_changed();
    } else if (!before->image_file->empty() || !before->image_path->empty()) {
        return disk_changed();
    }
    if (auto failed = access.mount_read_only(client, drive, path)) return failed;
    // The drive is read again because a successful request alone does not show which disk it now
    // holds.
    auto after = ultimate_check_drive_ready(client, drive);
    if (!after) return after.error();
    if (!ultimate_drive_shows_image(*after, path)) {
        return msg(
            "The Ultimate accepted the mount but did not confirm the requested disk in the selected drive.");
    }
    return std::nullopt;
}

std::optional<Message> ultimate_check_image_unused(UltimateClient& client, std::string_view image_path) {
    auto image = mounted_split_device_path(image_path);
    if (!image) return image.error();
    if (!image->absolute || image->components.empty() || !names_a_d64(image->components.back())) {
        return msg("Select a D64 by its absolute path on the Ultimate.");
    }
    auto drives = ultimate_drive_access()->read_drives(client);
    if (!drives) return drives.error();

    // Lower-case names across all elements, so "A" in one element and "a" in another conflict.
    std::set<std::string> seen;
    bool floppy_seen = false;
    for (const auto& element : *drives) {
        if (element.empty()) return msg("The Ultimate returned an empty drive status.");
        for (const auto& [name, report] : element) {
            const std::string lower = ascii_lower(name);
            if (!seen.insert(lower).second) {
                return msg("The Ultimate returned conflicting status entries for {}.", name);
            }
            const bool floppy = lower == "a" || lower == "b";
            const bool reports_image = report.image_file || report.image_path;
            // Drives a and b go to the image check even when they report no image fields. Other
            // names go there only if they report one.
            if (!floppy && !reports_image) {
                if (!report.partitions) {
                    // Only the printer names may lack both image and partition data. Any other
                    // such entry could be hiding a use of the image, so it refuses.
                    if (lower == "printer emulation" || lower == "printer") continue;
                    return msg("The Ultimate did not report usable image or partition status for {}.", name);
                }
            } else {
                if (auto refused = mounted_check_drive_image(report, image->components, name)) return refused;
                // Also set by an entry of another name that reports an image.
                floppy_seen = true;
            }
            // Applies to floppy entries too, since an entry can report an image and partitions
            // together.
            if (report.partitions) {
                if (auto refused = check_partitions(*report.partitions, image->components, name)) return refused;
            }
        }
    }
    // Without this, an empty list or one with only a printer entry would pass as proof that the
    // image is unused.
    if (!floppy_seen) return msg("The Ultimate did not report any floppy drive image status.");
    return std::nullopt;
}

}  // namespace varnwick
