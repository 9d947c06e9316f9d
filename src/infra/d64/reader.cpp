/*
 * Parses a D64 image in memory. d64_layout settles the track count from the length and splits off
 * the error table; d64_parse then judges the allocation map, decodes the header texts, walks the
 * directory and sizes the files. The walk must come before the sizing, because the sizing uses its
 * flags of occupied sectors. The layout holds views into the caller's bytes, which must outlive
 * it.
 */
#include "infra/d64/reader.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/petscii.hpp"
#include "infra/d64/directory_walk.hpp"
#include "infra/d64/file_chains.hpp"

namespace varnwick {
namespace {

// An allocation entry has four bytes, a free count and three bitmap bytes. The other three offsets
// are places where 40-track formats keep the entries of tracks 36–40.
constexpr std::size_t kBamEntry = 0x04;
constexpr std::size_t kPrologicBam = 0x90;
constexpr std::size_t kDolphinBam = 0xAC;
constexpr std::size_t kSpeedBam = 0xC0;

Error format_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// One 4-byte allocation entry of tracks 36–40 is sound when its third bitmap
// byte holds no more than sector 16 and its count matches its bits.
bool extended_entry_sound(std::span<const std::uint8_t> e) {
    // These tracks have 17 sectors: 8 + 8 bits in the first two bitmap bytes leave only bit 0 of
    // the third.
    if (e[3] > 1) return false;
    return e[0] == std::popcount(unsigned(e[1])) + std::popcount(unsigned(e[2])) + std::popcount(unsigned(e[3]));
}

// Sum of the five entries at `offset` when all are sound.
std::optional<unsigned> extension_sum(std::span<const std::uint8_t> header, std::size_t offset) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        const auto e = header.subspan(offset + 4 * i, 4);
        if (!extended_entry_sound(e)) return std::nullopt;
        sum += e[0];
    }
    return sum;
}

}  // namespace

Result<D64Layout> d64_layout(std::span<const std::uint8_t> bytes) {
    const auto tracks = d64_tracks_for_length(bytes.size());
    if (!tracks) {
        return format_error(msg("Unsupported or incomplete D64 image ({} bytes).", bytes.size()));
    }
    D64Layout layout;
    layout.tracks = *tracks;
    const std::size_t area = d64_sector_count(*tracks) * kSectorSize;
    layout.image.sectors = bytes.first(area);
    layout.image.errors = bytes.subspan(area);
    const auto header = layout.image.sector(kHeaderIndex);
    layout.prologic = *tracks == 40 && header[0x02] == 0x50 && header[0xB9] == '2' && header[0xBA] == 'P';
    // The five Prologic entries fill 0x90 to 0xA3, where the disk name otherwise starts, so the
    // name moves to 0xA4.
    layout.name_offset = layout.prologic ? kPrologicNameOffset : kNameOffset;
    return layout;
}

BamVerdict d64_check_bam(std::span<const std::uint8_t> header, unsigned tracks, bool prologic) {
    BamVerdict verdict;
    unsigned free = 0;
    for (unsigned t = 1; t <= 35; ++t) {
        // The directory track is left out of the free total, and its count is not checked.
        if (t == kDirTrack) continue;
        const std::uint8_t count = header[kBamEntry + 4 * (t - 1)];
        if (count > d64_sectors_per_track(t)) return verdict;
        free += count;
    }
    verdict.free = std::uint16_t(free);
    // Track counts other than 35 and 40 match no branch and stay invalid, so d64_header_new leaves
    // their free blocks unset.
    if (tracks == 35) {
        verdict.valid = true;
    } else if (tracks == 40 && prologic) {
        if (const auto sum = extension_sum(header, kPrologicBam)) {
            verdict.valid = true;
            verdict.free = std::uint16_t(free + *sum);
        }
    } else if (tracks == 40) {
        auto present = [&](std::size_t offset) -> std::optional<unsigned> {
            const auto sum = extension_sum(header, offset);
            // Zeroed bytes pass as sound entries with a sum of 0, so a sum of 0 counts as no
            // extension.
            return sum && *sum > 0 ? sum : std::nullopt;
        };
        const auto dolphin = present(kDolphinBam);
        const auto speed = present(kSpeedBam);
        if (dolphin && speed) {
            // Two extensions must agree: with 600 free blocks on tracks 1–35 and a sum of 85 in
            // both, the total is 685.
            verdict.valid = *dolphin == *speed;
            if (verdict.valid) verdict.free = std::uint16_t(free + *dolphin);
        } else if (dolphin || speed) {
            verdict.valid = true;
            verdict.free = std::uint16_t(free + (dolphin ? *dolphin : *speed));
        }
    }
    return verdict;
}

D64Header d64_header_new(std::span<const std::uint8_t> header, std::uint16_t name_offset, std::uint8_t tracks,
                         BamVerdict bam) {
    D64Header h;
    h.disk_name = petscii_to_text(header.subspan(name_offset, 16));
    // With the usual name offset 0x90, the ID is read at 0xA2 and the DOS type at 0xA5.
    h.disk_id = petscii_to_text(header.subspan(name_offset + 18, 2));
    h.dos_type = petscii_to_text(header.subspan(name_offset + 21, 2));
    if (bam.valid) h.free_blocks = bam.free;
    h.tracks = tracks;
    return h;
}

Result<D64Image> d64_parse(std::span<const std::uint8_t> bytes) {
    auto layout = d64_layout(bytes);
    if (!layout) return std::move(layout).take_error();
    const auto header = layout->image.sector(kHeaderIndex);
    if (std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; })) {
        return format_error(msg("Missing D64 disk header and allocation map."));
    }
    const auto bam = d64_check_bam(header, layout->tracks, layout->prologic);
    D64Image image = d64_header_new(header, layout->name_offset, layout->tracks, bam);

    std::vector<bool> visited(layout->image.sector_count(), false);
    visited[kHeaderIndex] = true;
    auto entries = disk_read_directory(layout->image, visited, kDirTrack, 1, DiskImageKind::D64, layout->tracks);
    if (!entries) return std::move(entries).take_error();
    image.entries = std::move(*entries);
    // The flags act as barriers: a file chain that runs into the header or the directory gets no
    // size.
    disk_compute_sizes(layout->image, DiskGeometry{DiskImageKind::D64, layout->tracks}, visited, image.entries);
    return image;
}

}  // namespace varnwick
