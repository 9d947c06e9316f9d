#pragma once
// Drives of This PC: merging the drive watcher's messages, and the kind,
// label and space of one drive. Nothing here keeps state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/fs_provider.hpp"
#include "domain/remote.hpp"
#include "infra/drive_watcher.hpp"

namespace varnwick {

enum class DriveType : std::uint8_t {
    Fixed = 0,
    Removable = 1,
    Network = 2,
    Optical = 3,
    RamDisk = 4,
    Device = 5,
    Unknown = 6
};

struct DriveInfo {
    bool space_known = false;
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::string label;
    DriveType type = DriveType::Unknown;
    friend bool operator==(const DriveInfo&, const DriveInfo&) = default;
};

// Every waiting message of the drive watcher merged into one change: a root
// that came and went (or went and came back) cancels out; nothing when no
// message waits or when all cancel out. Never blocks.
std::optional<DriveChange> drives_collect(Receiver<DriveChange>& receiver);

// A fingerprint of the attached USB devices (portable devices among them):
// compared between two polls to notice arrivals and removals, never parsed.
std::u16string drives_portable_device_list();

DriveType drives_drive_type(const Location& root);
// The volume label of the drive at `root`; empty when it has none.
std::string drives_volume_info(const Location& root);
// May wait up to the volume-space time-out on a hung network drive. Space
// comes from the provider (device roots through its remote backend).
DriveInfo drives_query_info(const Location& root, const FsProvider& provider);

}  // namespace varnwick
