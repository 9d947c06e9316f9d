/*
 * Builds, follows and steps through disk sets kept in the caller's vector. A selection becomes a
 * PendingDiskSet, disk_set_first_mount decides whether its first image may go into the drive, and
 * disk_sets_apply_result turns it into an active DiskSet once a mount succeeds. After that, a
 * set's position counts only while the reported drive entry shows the image at that position.
 * disk_set_navigation derives its mount requests from this. The functions work on the status they
 * are given and send nothing to the device.
 */
#include "infra/ultimate/disk_sets.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "infra/ultimate/drive_checks.hpp"
#include "infra/ultimate/ultimate_control.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"

namespace varnwick {
namespace {

// Converts an entry to the form ultimate_drive_shows_image takes. Empty strings become absent
// values, which that check treats alike.
FloppyDriveState floppy_state(const UltimateDriveEntry& e) {
    FloppyDriveState s;
    if (!e.image_file.empty()) s.image_file = e.image_file;
    if (!e.image_path.empty()) s.image_path = e.image_path;
    s.bus_id = e.bus_id;
    s.enabled = e.enabled;
    return s;
}

const UltimateDriveEntry* entry_of(const UltimateDriveStatus& status, UltimateDrive drive) {
    for (const auto& e : status.drives)
        if (e.drive == drive) return &e;
    return nullptr;
}

// Presence and range are tested before the position indexes images, so an inactive set gives
// false. The drive must match too: the same image in the other drive does not count.
bool shows_current(const DiskSet& set, const UltimateDriveEntry& entry) {
    return set.position && *set.position < set.images.size() && entry.drive == set.drive &&
           disk_set_entry_shows(entry, set.images[*set.position]);
}

}  // namespace

std::optional<PendingDiskSet> disk_set_build(const std::vector<std::string>& items, const RemoteServer& pane_server) {
    if (items.size() < 2 || pane_server.protocol != RemoteProtocol::Ftp) return std::nullopt;
    PendingDiskSet set;
    std::set<std::string> seen;
    for (const auto& item : items) {
        const auto remote = parse_remote_location(item);
        // One item from another server, port or user rejects the whole selection, so a set never
        // silently lacks a disk the user picked.
        if (!remote || remote->server.protocol != RemoteProtocol::Ftp || remote->server.port != pane_server.port ||
            remote->server.host != pane_server.host || remote->server.user != pane_server.user)
            return std::nullopt;
        if (!ultimate_valid_image_path(remote->path)) return std::nullopt;
        // Two items naming one device path are not two disks.
        if (!seen.insert(remote->path).second) return std::nullopt;
        set.images.push_back(remote->path);
    }
    return set;
}

bool disk_set_belongs(const DiskSet& set, const UltimateClient* device) {
    // lock() gives null once the client is gone, and a null device equals no held client, so
    // neither case matches.
    const auto held = set.device.lock();
    return held && held.get() == device;
}

DiskSet* disk_set_find(std::vector<DiskSet>& sets, const UltimateClient* device, UltimateDrive drive) {
    for (auto& s : sets)
        if (s.drive == drive && disk_set_belongs(s, device)) return &s;
    return nullptr;
}

const DiskSet* disk_set_find(const std::vector<DiskSet>& sets, const UltimateClient* device, UltimateDrive drive) {
    for (const auto& s : sets)
        if (s.drive == drive && disk_set_belongs(s, device)) return &s;
    return nullptr;
}

void disk_set_select_path(DiskSet& set, const std::string& path) {
    // This comparison is exact, case included, unlike disk_set_entry_shows.
    const auto it = std::find(set.images.begin(), set.images.end(), path);
    set.position = it == set.images.end() ? std::nullopt
                                          : std::optional<std::size_t>(static_cast<std::size_t>(it - set.images.begin()));
}

void disk_set_activate(PendingDiskSet pending, const std::shared_ptr<UltimateClient>& device, std::vector<DiskSet>& sets) {
    // Erasing first leaves at most one set per device and drive, which lets disk_set_find return
    // the first match.
    std::erase_if(sets, [&](const DiskSet& s) { return s.drive == pending.drive && disk_set_belongs(s, device.get()); });
    // The braces fill DiskSet's members in declaration order, so this line depends on the order in
    // the struct.
    sets.push_back(DiskSet{std::size_t{0}, std::move(pending.images), device, pending.drive});
}

bool disk_set_entry_shows(const UltimateDriveEntry& entry, const std::string& path) {
    return ultimate_drive_shows_image(floppy_state(entry), path);
}

bool disk_set_entry_empty(const UltimateDriveEntry& entry) {
    return entry.image_file.empty() && entry.image_path.empty();
}

// Works in two steps: the command's own effect on the positions comes first, then the reported
// status may overrule it.
void disk_sets_apply_result(std::vector<DiskSet>& sets, const std::shared_ptr<UltimateClient>& device,
                            const PendingDriveChange& change, bool success,
                            std::optional<PendingDiskSet>& pending_set, const UltimateStatus* status) {
    const UltimateClient* id = device.get();
    if (const auto* d = std::get_if<DriveChangeDrive>(&change)) {
        // Whatever the outcome: a failed eject may still have emptied the drive.
        if (DiskSet* s = disk_set_find(sets, id, d->drive)) s->position.reset();
    } else if (std::holds_alternative<DriveChangePowerOff>(change)) {
        // Power-off concerns the whole device, so its sets on both drives become inactive.
        if (success)
            for (auto& s : sets)
                if (disk_set_belongs(s, id)) s.position.reset();
    } else if (const auto* m = std::get_if<DriveChangeMount>(&change)) {
        if (success) {
            if (pending_set) {
                PendingDiskSet taken = std::move(*pending_set);
                // A moved-from optional still holds a value. Without the reset, the next
                // successful mount would take the pending set again instead of updating the
                // existing one.
                pending_set.reset();
                disk_set_activate(std::move(taken), device, sets);
            } else if (DiskSet* s = disk_set_find(sets, id, m->drive)) {
                // With no pending set, the mount may be a step within the existing one. A path
                // outside its images makes it inactive.
                disk_set_select_path(*s, m->path);
            }
        }
    }
    // Without a readable status the positions stay as the command left them.
    if (status == nullptr || !status->drives.ok()) return;
    const auto& drives = status->drives->drives;
    for (auto& s : sets) {
        if (!disk_set_belongs(s, id) || !s.position) continue;
        // The status can only take a position away. It never activates a set, even if the drive
        // shows one of its images.
        const bool shown = std::any_of(drives.begin(), drives.end(),
                                       [&](const UltimateDriveEntry& e) { return shows_current(s, e); });
        if (!shown) s.position.reset();
    }
}

DiskSetFirstMount disk_set_first_mount(const PendingDiskSet& pending, const UltimateClient* device,
                                       const UltimateStatus* status, const std::vector<DiskSet>& sets) {
    DiskSetFirstMount m;
    // Refused without a line, since there is no status yet to explain.
    if (status == nullptr) return m;
    if (!status->drives.ok()) {
        m.line = msg("Drive status unavailable: {}", status->drives.error());
        m.line_is_error = true;
        return m;
    }
    const Message drive_name = ultimate_drive_name(pending.drive);
    const UltimateDriveEntry* entry = entry_of(*status->drives, pending.drive);
    if (entry == nullptr || !entry->enabled) {
        m.line = msg("{} is disabled or unavailable.", drive_name);
        return m;
    }
    const DiskSet* existing = disk_set_find(sets, device, pending.drive);
    // An occupied drive may be overwritten only if it still holds the existing set's current disk.
    // That image becomes the expected one, so the mount can detect a swap made in the meantime.
    if (existing && shows_current(*existing, *entry)) {
        m.allowed = true;
        m.expected = existing->images[*existing->position];
    } else if (disk_set_entry_empty(*entry)) {
        // No expected image is set here, which tells the mount that the drive must still be empty.
        m.allowed = true;
    } else {
        m.line = msg("Eject the current image from {} in C64 Ultimate before starting this set.", drive_name);
    }
    return m;
}

DiskSetNavigation disk_set_navigation(const DiskSet& set, const UltimateDriveEntry& entry) {
    DiskSetNavigation n;
    n.confirmed = shows_current(set, entry);
    const std::size_t count = set.images.size();
    // With three images and position 1 the text is "Disk 2 of 3", previous is images[0] and next
    // is images[2], both expecting images[1]. At either end the missing neighbour leaves its
    // request unset.
    if (n.confirmed) {
        const std::size_t at = *set.position;
        n.text = msg("Disk {} of {}", at + 1, count);
        const std::string& current = set.images[at];
        if (at > 0) n.previous = DiskSetMountRequest{set.images[at - 1], current, set.drive};
        if (at + 1 < count) n.next = DiskSetMountRequest{set.images[at + 1], current, set.drive};
    } else {
        n.text = msg("Disk set ({}) is inactive.", count);
    }
    // The set can be started over only in an enabled, empty drive. A drive holding some other
    // image gets no request at all.
    if (entry.enabled && disk_set_entry_empty(entry) && count > 0) {
        std::optional<std::string> expected;
        if (n.confirmed) expected = set.images[*set.position];
        n.first = DiskSetMountRequest{set.images[0], expected, set.drive};
    }
    return n;
}

std::string disk_set_file_name(const std::string& path) {
    const auto slash = path.rfind('/');
    // A path ending in "/" gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace varnwick
