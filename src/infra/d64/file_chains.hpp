#pragma once
// File sector chains of D64, D71 and D81 images: the exact byte size of every
// directory entry and the bytes of one file. Pure functions over the sectors.
#include <cstdint>
#include <vector>

#include "domain/result.hpp"
#include "infra/d64/format.hpp"
#include "infra/d64/image_kind.hpp"

namespace varnwick {

struct DiskGeometry {
    DiskImageKind kind = DiskImageKind::D64;
    unsigned tracks = 35;  // of a D64; 70 and 80 for D71 and D81
};

// Sets the size of every entry whose chain is sound. `blocked` holds one flag
// per sector; marked sectors (header, allocation map, directory) end a chain
// without a size. Each sector is resolved once, so files sharing a tail both
// get exact sizes and a chain meeting a failed one fails too.
void disk_compute_sizes(const SectorImage& image, DiskGeometry geometry, const std::vector<bool>& blocked,
                        std::vector<D64DirEntry>& entries);

// The bytes of the file of `entry` (sized by disk_compute_sizes), or the
// message that refuses it.
Result<std::vector<std::uint8_t>> disk_read_file(const SectorImage& image, DiskGeometry geometry,
                                                 const D64DirEntry& entry);

}  // namespace varnwick
