/*
 * Folds the watcher's queued messages into one net change and works out the kind, label and space
 * of a single root. Device and share roots are recognised from the location itself; other roots
 * are looked up in the mount table, which is read afresh for each question. A root that matches no
 * mount point is not an error: it gets an empty label and the unknown type.
 */
#include "infra/drives.hpp"

#include <algorithm>

#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "platform/local_fs.hpp"
#include "platform/mounts.hpp"

namespace varnwick {
namespace {

bool same_root(const Location& a, const Location& b) { return a == b || paths_equal(a, b); }

// Takes `root` out of `list` when it is there.
bool take(std::vector<Location>& list, const Location& root) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Location& r) { return same_root(r, root); });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

bool is_mtp(const Location& root) { return place_classes(root).where == PlaceClass::MtpDevice; }

std::optional<platform::MountInfo> mount_at(const Location& root) {
    // Only an absolute path can be a mount point, so other locations cost no read of the table.
    if (root.empty() || root.front() != '/') return std::nullopt;
    for (auto& m : platform::read_user_mounts())
        if (m.mount_point == root) return m;
    return std::nullopt;
}

DriveType drive_type_of(platform::MountKind kind) {
    switch (kind) {
        case platform::MountKind::Fixed:
            return DriveType::Fixed;
        case platform::MountKind::Removable:
            return DriveType::Removable;
        case platform::MountKind::Network:
            return DriveType::Network;
        case platform::MountKind::Optical:
            return DriveType::Optical;
        case platform::MountKind::RamDisk:
            return DriveType::RamDisk;
        case platform::MountKind::Unknown:
            break;
    }
    return DriveType::Unknown;
}

}  // namespace

std::optional<DriveChange> drives_collect(Receiver<DriveChange>& receiver) {
    DriveChange merged;
    merged.initial = true;
    bool any = false;
    DriveChange msg;
    while (receiver.try_recv(msg) == RecvStatus::Value) {
        any = true;
        // Stays true only while each merged message is an initial one; a single later change
        // clears it.
        merged.initial = merged.initial && msg.initial;
        // Messages are folded in arrival order. With "/a" added by the first and removed by the
        // second, the removal finds "/a" in merged.added and takes it out, so neither list keeps
        // it.
        for (auto& root : msg.removed)
            if (!take(merged.added, root)) merged.removed.push_back(std::move(root));
        for (auto& root : msg.added)
            if (!take(merged.removed, root)) merged.added.push_back(std::move(root));
    }
    if (!any || (merged.added.empty() && merged.removed.empty())) return std::nullopt;
    return merged;
}

std::u16string drives_portable_device_list() {
    std::u16string out;
    auto reader = platform::DirReader::open("/sys/bus/usb/devices");
    if (!reader) return out;
    std::vector<std::string> names;
    platform::DirReader::Item item;
    for (;;) {
        auto more = reader->next(item);
        if (!more || !*more) break;
        names.emplace_back(item.name);
    }
    // Directory order is not fixed; sorting gives the same devices the same string.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        out.append(n.begin(), n.end());  // sysfs names are ASCII
        out.push_back(u'\0');
    }
    // This last mark keeps an empty listing (one NUL) apart from a folder that could not be opened
    // (an empty string).
    out.push_back(u'\0');
    return out;
}

DriveType drives_drive_type(const Location& root) {
    const PlaceClasses place = place_classes(root);
    if (place.where == PlaceClass::MtpDevice) return DriveType::Device;
    if (place.where == PlaceClass::SmbShare) return DriveType::Network;
    auto mount = mount_at(root);
    return mount ? drive_type_of(platform::mount_kind(*mount)) : DriveType::Unknown;
}

std::string drives_volume_info(const Location& root) {
    auto mount = mount_at(root);
    return mount ? platform::mount_label(*mount) : std::string();
}

DriveInfo drives_query_info(const Location& root, const FsProvider& provider) {
    DriveInfo info;
    if (auto space = provider.volume_space(root)) {
        info.space_known = true;
        info.total = space->total;
        info.free = space->free;
    }
    // A device is not looked up in the mount table; its label comes from its location.
    if (is_mtp(root)) {
        info.label = location_name(root);
        info.type = DriveType::Device;
        return info;
    }
    info.label = drives_volume_info(root);
    info.type = drives_drive_type(root);
    return info;
}

}  // namespace varnwick
