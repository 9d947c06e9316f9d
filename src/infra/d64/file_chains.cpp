/*
 * Works out the byte size of files by following their sector chains, and reads a file's bytes
 * along the same chain. Sizing comes first: it leaves the size unset when a chain is broken, and
 * reading refuses such entries. The sizing step keeps a state and a remaining length for each
 * sector across all entries, so a sector is walked only once even when several entries lead to it.
 */
#include "infra/d64/file_chains.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "infra/d64/directory_walk.hpp"

namespace varnwick {
namespace {

constexpr std::uint32_t kDataPerSector = 254;

Error format_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// Blocked sectors make a chain that reaches them fail; for Known ones the length from there to the
// end of the file is stored.
enum class SectorState : std::uint8_t { Unresolved, Blocked, Known };

}  // namespace

void disk_compute_sizes(const SectorImage& image, DiskGeometry geometry, const std::vector<bool>& blocked,
                        std::vector<D64DirEntry>& entries) {
    const std::size_t count = image.sector_count();
    std::vector<SectorState> state(count, SectorState::Unresolved);
    std::vector<std::uint32_t> remainder(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The flags may be fewer than the sectors; those beyond them are blocked only if
        // unreadable.
        if ((i < blocked.size() && blocked[i]) || image.unreadable(i)) state[i] = SectorState::Blocked;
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
            // Without a first track the file is empty only if sector and block count are zero too;
            // otherwise the size stays unset.
            if (entry.first_sector == 0 && entry.blocks == 0) entry.size = 0;
            continue;
        }
        chain.clear();
        std::optional<std::uint32_t> tail;
        unsigned track = entry.first_track;
        unsigned sector = entry.first_sector;
        for (;;) {
            auto index = disk_sector_index(geometry.kind, geometry.tracks, track, sector);
            if (!index || *index >= count) break;
            const std::size_t i = *index;
            if (state[i] == SectorState::Blocked) break;
            if (state[i] == SectorState::Known) {
                // This chain joins one already measured, so its stored length is added instead of
                // walking the rest again.
                tail = remainder[i];
                break;
            }
            // Blocked before the link is followed, so a chain that loops back stops here. If the
            // walk fails, its sectors stay blocked and later entries that run into them fail at
            // once.
            state[i] = SectorState::Blocked;
            const auto bytes = image.sector(i);
            if (bytes[0] != 0) {
                chain.push_back({i, kDataPerSector});
                track = bytes[0];
                sector = bytes[1];
                continue;
            }
            // In the last sector this byte is the position of the last used byte. Data starts at
            // byte 2, so 1 means no data, 11 means ten bytes, and 0 is refused.
            if (bytes[1] == 0) break;
            chain.push_back({i, std::uint32_t(bytes[1] - 1)});
            tail = 0;
            break;
        }
        if (!tail) continue;
        std::uint32_t running = *tail;
        // Lengths add up from the end. Two full sectors and a last one of ten bytes store 10, 264
        // and 518, and the file gets 518.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            running += it->data;
            state[it->index] = SectorState::Known;
            remainder[it->index] = running;
        }
        entry.size = running;
    }
}

// Expects an entry that disk_compute_sizes has been over. The refusals run from the specific to
// the general, so the user reads the real reason and not just that the chain is bad.
Result<std::vector<std::uint8_t>> disk_read_file(const SectorImage& image, DiskGeometry geometry,
                                                 const D64DirEntry& entry) {
    if (entry.directory_error) {
        return format_error(msg("The D64 error map reports a read error in this file's directory sector."));
    }
    if (entry.unclosed) return format_error(msg("This D64 entry is unclosed (splat)."));
    if (entry.geos_vlir) {
        return format_error(msg("GEOS VLIR record containers cannot be extracted as a sequential file."));
    }
    if (!entry.has_sequential_data()) {
        return format_error(msg("D64 entries of type {} cannot be extracted.", entry.type_text));
    }
    if (!entry.size) return format_error(msg("The file has an invalid or unreadable D64 sector chain."));

    std::vector<std::uint8_t> out;
    if (entry.first_track == 0) return out;
    out.reserve(*entry.size);
    unsigned track = entry.first_track;
    unsigned sector = entry.first_sector;
    // The sizing step proved this chain sound; the step limit only guards the loop.
    for (std::size_t steps = 0; steps < image.sector_count(); ++steps) {
        auto index = disk_sector_index(geometry.kind, geometry.tracks, track, sector);
        if (!index) return std::move(index).take_error();
        if (*index >= image.sector_count()) break;
        const auto data = image.sector(*index);
        if (data[0] != 0) {
            // The first two bytes are the link, not file content.
            out.insert(out.end(), data.begin() + 2, data.end());
            track = data[0];
            sector = data[1];
            continue;
        }
        if (data[1] == 0) return format_error(msg("Invalid final D64 sector length."));
        // The end is exclusive: 11 copies bytes 2 to 11, the same ten bytes the sizing step
        // counted.
        out.insert(out.end(), data.begin() + 2, data.begin() + data[1] + 1);
        return out;
    }
    // Reached when the chain leaves the image or has not ended after as many steps as there are
    // sectors.
    return format_error(msg("The file has an invalid or unreadable D64 sector chain."));
}

}  // namespace varnwick
