#pragma once
// The directory chain walk shared by D64, D71 and D81 images.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "domain/result.hpp"
#include "infra/d64/format.hpp"
#include "infra/d64/image_kind.hpp"

namespace varnwick {

// Sector index of (track, sector) by the geometry of `kind` (D64 of `tracks`
// tracks, D71, D81), or the kind's invalid-sector message.
Result<std::size_t> disk_sector_index(DiskImageKind kind, unsigned tracks, unsigned track, unsigned sector);

// Walks the directory chain from (track, sector), one entry per used slot.
// `visited` holds one flag per sector; sectors already marked (the header, the
// allocation map) and sectors met twice end the walk with the directory-chain
// message. An unreadable sector keeps its entries and ends the walk there.
Result<std::vector<D64DirEntry>> disk_read_directory(const SectorImage& image, std::vector<bool>& visited,
                                                     std::uint8_t track, std::uint8_t sector, DiskImageKind kind,
                                                     unsigned tracks);

}  // namespace varnwick
