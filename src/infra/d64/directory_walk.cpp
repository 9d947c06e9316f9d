/*
 * Turns track and sector pairs into sector indexes for the three image kinds and walks a directory
 * chain with them. Each directory sector starts with the track and sector of the next one, and the
 * walk collects its used slots before following that link. The caller's flags are both input and
 * output: sectors marked beforehand are forbidden, and those walked are marked for later steps.
 */
#include "infra/d64/directory_walk.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kD71SideSectors = 683;
constexpr unsigned kD71SideTracks = 35;
constexpr unsigned kD81Tracks = 80;
constexpr unsigned kD81SectorsPerTrack = 40;

Error invalid_sector(DiskImageKind kind, unsigned track, unsigned sector) {
    return Error(ErrorKind::InvalidData,
                 msg("Invalid {} track {}, sector {}.", disk_image_kind_text(kind), track, sector));
}

}  // namespace

// On a D71, track 53, sector 0 becomes track 18 of side two: 357 + 683 = 1040. On a D81, track 40,
// sector 0 gives 39 * 40 = 1560.
Result<std::size_t> disk_sector_index(DiskImageKind kind, unsigned tracks, unsigned track, unsigned sector) {
    switch (kind) {
        case DiskImageKind::D64:
            return d64_sector_index(tracks, track, sector);
        case DiskImageKind::D71: {
            const bool side2 = track > kD71SideTracks;
            const unsigned side_track = side2 ? track - kD71SideTracks : track;
            if (track < 1 || track > 2 * kD71SideTracks) return invalid_sector(kind, track, sector);
            auto index = d64_sector_index(kD71SideTracks, side_track, sector);
            // The inner error is replaced so that the message names the D71 and the track as
            // stored, not the track within the side.
            if (!index) return invalid_sector(kind, track, sector);
            return *index + (side2 ? kD71SideSectors : 0);
        }
        case DiskImageKind::D81:
            if (track < 1 || track > kD81Tracks || sector >= kD81SectorsPerTrack) {
                return invalid_sector(kind, track, sector);
            }
            return std::size_t((track - 1) * kD81SectorsPerTrack + sector);
        default:
            return invalid_sector(kind, track, sector);
    }
}

Result<std::vector<D64DirEntry>> disk_read_directory(const SectorImage& image, std::vector<bool>& visited,
                                                     std::uint8_t track, std::uint8_t sector, DiskImageKind kind,
                                                     unsigned tracks) {
    std::vector<D64DirEntry> entries;
    const bool d81 = kind == DiskImageKind::D81;
    // Track 0 ends the chain. Every round marks a sector not marked before, so even a damaged
    // chain ends after at most as many rounds as there are sectors.
    while (track != 0) {
        auto index = disk_sector_index(kind, tracks, track, sector);
        if (!index) return std::move(index).take_error();
        // A valid position in the geometry may still lie beyond the flags or the sectors this
        // image has.
        if (*index >= visited.size() || *index >= image.sector_count()) {
            return invalid_sector(kind, track, sector);
        }
        if (visited[*index]) {
            return Error(ErrorKind::InvalidData, msg("Invalid {} directory chain at track {}, sector {}.",
                                                     disk_image_kind_text(kind), track, sector));
        }
        visited[*index] = true;
        const bool unreadable = image.unreadable(*index);
        const auto bytes = image.sector(*index);
        for (std::size_t n = 0; n < kSlotsPerSector; ++n) {
            const auto slot = bytes.subspan(n * kSlotSize, kSlotSize);
            // Byte 2 is zero in an unused slot; bytes 0 and 1 are not tested because in the first
            // slot they are the sector's link.
            if (slot[2] == 0) continue;
            // The slot number is unique across the image, and extraction later finds the entry by
            // it.
            entries.push_back(dir_entry_from_slot(slot, *index * kSlotsPerSector + n, unreadable, d81));
        }
        // The link in an unreadable sector is not followed; the entries gathered so far are still
        // returned.
        if (unreadable) break;
        track = bytes[0];
        sector = bytes[1];
    }
    return entries;
}

}  // namespace varnwick
