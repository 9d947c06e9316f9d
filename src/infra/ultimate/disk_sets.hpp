#pragma once
// Disk sets: ordered disk images on one device's storage, bound to one of its
// floppy drives, mounted one at a time (multi-disk programs). Every mount
// names the image the drive should hold at that moment, so a disk changed
// behind the program's back is caught by the device check.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/message.hpp"
#include "domain/remote.hpp"
#include "infra/ultimate/ultimate_requests.hpp"

namespace varnwick {

class UltimateClient;
struct UltimateStatus;

// A set being prepared in the dialog, before its first mount.
struct PendingDiskSet {
    std::vector<std::string> images;  // absolute device paths, at least two, all different
    std::size_t selected = 0;
    UltimateDrive drive = UltimateDrive::A;
};

struct DiskSet {
    std::optional<std::size_t> position;  // none: inactive
    std::vector<std::string> images;
    // Never keeps the device alive, and never matches a device that was
    // removed and connected again (a new client).
    std::weak_ptr<UltimateClient> device;
    UltimateDrive drive = UltimateDrive::A;
};

// What a command changes in a drive, remembered at its start for the moment
// its result arrives.
struct DriveChangeNone {};
struct DriveChangeDrive {
    UltimateDrive drive;
};
struct DriveChangePowerOff {};
struct DriveChangeMount {
    std::string path;
    std::optional<std::string> expected;
    UltimateDrive drive;
};
using PendingDriveChange = std::variant<DriveChangeNone, DriveChangeDrive, DriveChangePowerOff, DriveChangeMount>;

// A mount for the caller to start as MountDeviceImage.
struct DiskSetMountRequest {
    std::string path;
    std::optional<std::string> expected;
    UltimateDrive drive = UltimateDrive::A;
    friend bool operator==(const DiskSetMountRequest&, const DiskSetMountRequest&) = default;
};

// The images of a selection in an FTP pane of a device: nothing unless there
// are at least two, every one parses as a plain FTP address of the pane's
// server and names a valid device image path, and no path repeats.
std::optional<PendingDiskSet> disk_set_build(const std::vector<std::string>& items, const RemoteServer& pane_server);

bool disk_set_belongs(const DiskSet& set, const UltimateClient* device);
DiskSet* disk_set_find(std::vector<DiskSet>& sets, const UltimateClient* device, UltimateDrive drive);
const DiskSet* disk_set_find(const std::vector<DiskSet>& sets, const UltimateClient* device, UltimateDrive drive);

// The position of the first image equal to the path; none makes the set inactive.
void disk_set_select_path(DiskSet& set, const std::string& path);

// Replaces every set of (device, pending drive) by the pending set at its first image.
void disk_set_activate(PendingDiskSet pending, const std::shared_ptr<UltimateClient>& device, std::vector<DiskSet>& sets);

// Whether the drive entry shows the image (device paths, names compared ignoring ASCII case).
bool disk_set_entry_shows(const UltimateDriveEntry& entry, const std::string& path);
bool disk_set_entry_empty(const UltimateDriveEntry& entry);

// The rules applied when a command's result arrives, for the selected device.
// `pending_set` is taken when a mount succeeds.
void disk_sets_apply_result(std::vector<DiskSet>& sets, const std::shared_ptr<UltimateClient>& device,
                            const PendingDriveChange& change, bool success,
                            std::optional<PendingDiskSet>& pending_set, const UltimateStatus* status);

// Whether the set's first mount may start and with which expected image, and
// the line that says why not.
struct DiskSetFirstMount {
    bool allowed = false;
    std::optional<std::string> expected;
    std::optional<Message> line;
    bool line_is_error = false;  // the drive status itself could not be read
};
DiskSetFirstMount disk_set_first_mount(const PendingDiskSet& pending, const UltimateClient* device,
                                       const UltimateStatus* status, const std::vector<DiskSet>& sets);

// The status line and the three navigation targets of an existing set.
struct DiskSetNavigation {
    bool confirmed = false;
    Message text;  // "Disk {} of {}" or "Disk set ({}) is inactive."
    std::optional<DiskSetMountRequest> previous;  // enabled when present
    std::optional<DiskSetMountRequest> next;
    bool previous_shown = true, next_shown = true;
    std::optional<DiskSetMountRequest> first;  // "Mount first disk", shown when present
};
DiskSetNavigation disk_set_navigation(const DiskSet& set, const UltimateDriveEntry& entry);

// The file name of a device path: the part after the last "/".
std::string disk_set_file_name(const std::string& path);

}  // namespace varnwick
