#include "infra/d64/reader.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "domain/petscii.hpp"
#include "infra/d64/directory_walk.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kBamEntry = 0x04;
constexpr std::size_t kPrologicBam = 0x90;
constexpr std::size_t kDolphinBam = 0xAC;
constexpr std::size_t kSpeedBam = 0xC0;
constexpr std::size_t kDataPerSector = 254;

Error format_error(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// One 4-byte allocation entry of tracks 36–40 is sound when its third bitmap
// byte holds no more than sector 16 and its count matches its bits.
bool extended_entry_sound(std::span<const std::uint8_t> e) {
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

enum class SectorState : std::uint8_t { Unresolved, Blocked, Known };

// Exact byte sizes of every entry from its chain, resolving each sector once.
void compute_sizes(const D64Layout& layout, const std::vector<bool>& directory_sectors,
                   std::vector<D64DirEntry>& entries) {
    const SectorImage& image = layout.image;
    const std::size_t count = image.sector_count();
    std::vector<SectorState> state(count, SectorState::Unresolved);
    std::vector<std::uint32_t> remainder(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (directory_sectors[i] || image.unreadable(i)) state[i] = SectorState::Blocked;
    }
    struct Visit {
        std::size_t index;
        std::uint32_t data;
    };
    std::vector<Visit> chain;
    for (auto& entry : entries) {
        if (entry.directory_error || entry.unclosed || entry.geos_vlir || !entry.has_sequential_data()) {
            continue;
        }
        if (entry.first_track == 0) {
            if (entry.first_sector == 0 && entry.blocks == 0) entry.size = 0;
            continue;
        }
        chain.clear();
        std::optional<std::uint32_t> tail;
        unsigned track = entry.first_track;
        unsigned sector = entry.first_sector;
        for (;;) {
            auto index = d64_sector_index(layout.tracks, track, sector);
            if (!index) break;
            const std::size_t i = *index;
            if (state[i] == SectorState::Blocked) break;
            if (state[i] == SectorState::Known) {
                tail = remainder[i];
                break;
            }
            state[i] = SectorState::Blocked;
            const auto bytes = image.sector(i);
            if (bytes[0] != 0) {
                chain.push_back({i, kDataPerSector});
                track = bytes[0];
                sector = bytes[1];
                continue;
            }
            if (bytes[1] == 0) break;
            chain.push_back({i, std::uint32_t(bytes[1] - 1)});
            tail = 0;
            break;
        }
        if (!tail) continue;
        std::uint32_t running = *tail;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            running += it->data;
            state[it->index] = SectorState::Known;
            remainder[it->index] = running;
        }
        entry.size = running;
    }
}

}  // namespace

Result<D64Layout> d64_layout(std::span<const std::uint8_t> bytes) {
    const auto tracks = d64_tracks_for_length(bytes.size());
    if (!tracks) {
        return format_error(fmt::format("Unsupported or incomplete D64 image ({} bytes).", bytes.size()));
    }
    D64Layout layout;
    layout.tracks = *tracks;
    const std::size_t area = d64_sector_count(*tracks) * kSectorSize;
    layout.image.sectors = bytes.first(area);
    layout.image.errors = bytes.subspan(area);
    const auto header = layout.image.sector(kHeaderIndex);
    layout.prologic = *tracks == 40 && header[0x02] == 0x50 && header[0xB9] == '2' && header[0xBA] == 'P';
    layout.name_offset = layout.prologic ? kPrologicNameOffset : kNameOffset;
    return layout;
}

BamVerdict d64_check_bam(std::span<const std::uint8_t> header, unsigned tracks, bool prologic) {
    BamVerdict verdict;
    unsigned free = 0;
    for (unsigned t = 1; t <= 35; ++t) {
        if (t == kDirTrack) continue;
        const std::uint8_t count = header[kBamEntry + 4 * (t - 1)];
        if (count > d64_sectors_per_track(t)) return verdict;
        free += count;
    }
    verdict.free = std::uint16_t(free);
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
            return sum && *sum > 0 ? sum : std::nullopt;
        };
        const auto dolphin = present(kDolphinBam);
        const auto speed = present(kSpeedBam);
        if (dolphin && speed) {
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
        return format_error("Missing D64 disk header and allocation map.");
    }
    const auto bam = d64_check_bam(header, layout->tracks, layout->prologic);
    D64Image image = d64_header_new(header, layout->name_offset, layout->tracks, bam);

    std::vector<bool> visited(layout->image.sector_count(), false);
    visited[kHeaderIndex] = true;
    auto entries = disk_read_directory(layout->image, visited, kDirTrack, 1, DiskImageKind::D64, layout->tracks);
    if (!entries) return std::move(entries).take_error();
    image.entries = std::move(*entries);
    compute_sizes(*layout, visited, image.entries);
    return image;
}

}  // namespace varnwick
