/*
 * Holds the working copy of an image during one write and checks its allocation map against the
 * sector chains that use it. D64WriteState copies the whole image, so the caller's bytes stay as
 * they were. Sectors of the existing structure are claimed one by one, and a second claim of the
 * same sector reveals an overlap or a loop. Free sectors are then found by testing the map in an
 * interleaved order. The bit and the count of a map entry are changed together.
 */
#include "infra/d64/writer_state.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kBamEntry = 0x04;
constexpr std::size_t kSideSectorIndexTable = 4;
constexpr std::size_t kSideSectorDataList = 16;
constexpr std::size_t kMaxSideSectors = 6;

// Tracks count from 1 and each entry takes four bytes: the free count, then three bitmap bytes.
// Track 18 gives 4 + 4 * 17 = 72 bytes past the start of the header sector.
std::size_t bam_offset(std::uint8_t track) { return kHeaderIndex * kSectorSize + kBamEntry + 4 * (track - 1); }

Error write_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

Error rel_mismatch() {
    return write_error(msg("A D64 REL index disagrees with its allocated sector chains."));
}

}  // namespace

// `track_count` must fit the image's size, because has_errors() takes whatever lies beyond the
// computed sector area for an error table.
D64WriteState::D64WriteState(std::span<const std::uint8_t> bytes, std::uint8_t track_count)
    : image(bytes.begin(), bytes.end()),
      tracks(track_count),
      sector_area(d64_sector_count(track_count) * kSectorSize),
      claimed(d64_sector_count(track_count), false) {}

// A set bit means free. Sector 10 is bit 2 of the second bitmap byte.
bool D64WriteState::free_bit(std::uint8_t track, std::uint8_t sector) {
    return (image[bam_offset(track) + 1 + sector / 8] >> (sector % 8)) & 1;
}

bool D64WriteState::usable(std::uint8_t track, std::uint8_t sector) {
    if (!free_bit(track, sector)) return false;
    if (!has_errors()) return true;
    auto index = d64_sector_index(tracks, track, sector);
    return index && error_byte(*index) == 1;
}

// The sector must be free on entry: the count drops even if the bit was already clear, and the two
// would then disagree. d64_bam_release needs the opposite.
void d64_bam_allocate(std::span<std::uint8_t> image, std::uint8_t track, std::uint8_t sector) {
    const std::size_t off = bam_offset(track);
    image[off + 1 + sector / 8] &= std::uint8_t(~(1u << (sector % 8)));
    --image[off];
}

void d64_bam_release(std::span<std::uint8_t> image, std::uint8_t track, std::uint8_t sector) {
    const std::size_t off = bam_offset(track);
    image[off + 1 + sector / 8] |= std::uint8_t(1u << (sector % 8));
    ++image[off];
}

Result<std::size_t> d64_check_allocation(D64WriteState& state, unsigned track, unsigned sector) {
    auto index = d64_sector_index(state.tracks, track, sector);
    if (!index) return index;
    // The map entries cover tracks 1 to 35, so a higher track gets only the range and claim
    // checks.
    if (track <= 35) {
        if (state.has_errors() && state.error_byte(*index) != 1) {
            return write_error(msg("D64 error table marks track {}, sector {} as damaged.", track, sector));
        }
        if (state.free_bit(std::uint8_t(track), std::uint8_t(sector))) {
            return write_error(msg("The D64 allocation map marks used track {}, sector {} as free.", track, sector));
        }
    }
    if (state.claimed[*index]) {
        return write_error(msg("D64 chains overlap or loop at track {}, sector {}.", track, sector));
    }
    state.claimed[*index] = true;
    return index;
}

// Walks the side sectors, gathering the data sectors they list, then compares that list with
// `data_chain` in order. After an error the claims made so far remain, so the state must not be
// used further.
Status d64_check_rel_chains(D64WriteState& state, std::uint8_t track, std::uint8_t sector,
                            std::span<const TrackSector> data_chain) {
    std::vector<TrackSector> side_sectors;
    std::vector<TrackSector> listed;
    while (track != 0) {
        auto index = d64_check_allocation(state, track, sector);
        if (!index) return std::move(index).take_error();
        side_sectors.emplace_back(track, sector);
        if (side_sectors.size() > kMaxSideSectors) return rel_mismatch();
        const auto bytes = state.sector(*index);
        // A track byte of 0 ends the list early.
        for (std::size_t off = kSideSectorDataList; off < kSectorSize && bytes[off] != 0; off += 2) {
            listed.emplace_back(bytes[off], bytes[off + 1]);
        }
        track = bytes[0];
        sector = bytes[1];
    }
    if (listed.size() != data_chain.size() || !std::equal(listed.begin(), listed.end(), data_chain.begin())) {
        return rel_mismatch();
    }
    // A second pass is needed because every side sector repeats the table of all of them, which is
    // known only once the walk is over.
    for (const auto& [t, s] : side_sectors) {
        const auto bytes = state.sector(*d64_sector_index(state.tracks, t, s));
        for (std::size_t i = 0; i < side_sectors.size(); ++i) {
            const TrackSector entry{bytes[kSideSectorIndexTable + 2 * i], bytes[kSideSectorIndexTable + 2 * i + 1]};
            if (entry != side_sectors[i]) return rel_mismatch();
        }
        // With three side sectors the entry at 4 + 6 = 10 must be 0. With six there is no spare
        // entry, as 4 + 12 = 16 is where the data list starts.
        if (side_sectors.size() < kMaxSideSectors && bytes[kSideSectorIndexTable + 2 * side_sectors.size()] != 0) {
            return rel_mismatch();
        }
    }
    return {};
}

std::vector<std::uint8_t> d64_interleave_order(unsigned track, unsigned start, unsigned step) {
    const unsigned n = d64_sectors_per_track(track);
    std::vector<std::uint8_t> order;
    if (n == 0) return order;
    order.reserve(n);
    std::vector<bool> used(n, false);
    unsigned b = start % n;
    // A sector already taken moves the choice on by one. With 18 sectors, start 0 and step 3 the
    // order is 0, 3, 6, 9, 12, 15, then 1, 4 and so on. Fewer than n are used at each turn, so the
    // search ends.
    for (unsigned i = 0; i < n; ++i) {
        while (used[b]) b = (b + 1) % n;
        used[b] = true;
        order.push_back(std::uint8_t(b));
        b = (b + step) % n;
    }
    return order;
}

// Returns all usable sectors, not just one, and reserves none: the caller must still allocate
// those it takes.
std::vector<TrackSector> d64_pick_directory_sector(std::span<const std::uint8_t> order, D64WriteState& state) {
    std::vector<TrackSector> picked;
    for (const std::uint8_t s : order) {
        if (state.usable(kDirTrack, s)) picked.emplace_back(kDirTrack, s);
    }
    return picked;
}

}  // namespace varnwick
