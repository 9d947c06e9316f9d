#pragma once
// The working state of one write and the checks that build it.
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/result.hpp"
#include "infra/d64/format.hpp"

namespace varnwick {

using TrackSector = std::pair<std::uint8_t, std::uint8_t>;

struct D64WriteState {
    std::vector<std::uint8_t> image;  // the copy being changed, error table included
    std::uint8_t tracks = 0;
    std::size_t sector_area = 0;  // bytes before the error table
    std::vector<bool> claimed;    // one flag per sector index
    std::deque<std::uint64_t> free_slots;
    std::unordered_map<std::uint64_t, std::vector<TrackSector>> chains;  // by entry slot
    std::deque<TrackSector> data_candidates;
    std::deque<TrackSector> directory_candidates;
    TrackSector last_directory{kDirTrack, 1};

    D64WriteState(std::span<const std::uint8_t> bytes, std::uint8_t track_count);

    std::span<std::uint8_t> sector(std::size_t index) {
        return std::span(image).subspan(index * kSectorSize, kSectorSize);
    }
    std::span<std::uint8_t> header() { return sector(kHeaderIndex); }
    bool has_errors() const { return image.size() > sector_area; }
    std::uint8_t error_byte(std::size_t index) const { return image[sector_area + index]; }
    // A free sector the writer may use: free in the map and, with an error
    // table, marked exactly 1 (the writer trusts no other code).
    bool usable(std::uint8_t track, std::uint8_t sector);
    bool free_bit(std::uint8_t track, std::uint8_t sector);
};

// Claims (track, sector) for the directory, the header or an existing file and
// returns its index; refuses invalid, damaged, free-marked or already claimed sectors.
Result<std::size_t> d64_check_allocation(D64WriteState& state, unsigned track, unsigned sector);

// Checks a REL file's side sectors against its data chain, claiming them.
Status d64_check_rel_chains(D64WriteState& state, std::uint8_t track, std::uint8_t sector,
                            std::span<const TrackSector> data_chain);

// The order in which the sectors of `track` are tried from `start` with `step`.
std::vector<std::uint8_t> d64_interleave_order(unsigned track, unsigned start, unsigned step);

// Usable sectors of track 18 in the given order, for new directory sectors.
std::vector<TrackSector> d64_pick_directory_sector(std::span<const std::uint8_t> order, D64WriteState& state);

// Marks (track, sector) used in the allocation map (tracks 1–35).
void d64_bam_allocate(std::span<std::uint8_t> image, std::uint8_t track, std::uint8_t sector);
// Marks it free again.
void d64_bam_release(std::span<std::uint8_t> image, std::uint8_t track, std::uint8_t sector);

}  // namespace varnwick
