/*
 * Adds and replaces PRG and SEQ files in a copy of a D64 image. Source names are encoded and
 * matched with the directory, which gives each source one action. If at least one is to be
 * written, the disk is checked, the sectors in use are claimed, the chains of replaced files are
 * released and free sectors are queued. Each source then takes its sectors, and a new file its
 * slot, from the queues in D64WriteState, so the order of the steps matters. The caller's bytes
 * stay unchanged, and a failure drops the half-edited copy.
 */
#include "infra/d64/writer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/d64/reader.hpp"
#include "infra/d64/writer_state.hpp"

namespace varnwick {
namespace {

// A sector starts with two link bytes, the track and sector of the next one, which leaves 254 of
// 256 for data.
constexpr std::size_t kDataPerSector = 254;
constexpr std::size_t kNameBytes = 16;
constexpr std::uint8_t kDataInterleave = 10;
constexpr std::uint8_t kDirectoryInterleave = 3;

Error write_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// `zero_too` is set for names read from a directory, which may be filled up with zero bytes
// instead of the pad.
std::string_view trim_name(std::string_view raw, bool zero_too) {
    while (!raw.empty() && (std::uint8_t(raw.back()) == kPetsciiPad || (zero_too && raw.back() == '\0'))) {
        raw.remove_suffix(1);
    }
    return raw;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string shown_name(const PetsciiName& name) { return petscii_to_text(name); }

// Slots are numbered from the start of the image: slot 2864 is byte 91648, the start of sector
// index 358 (track 18, sector 1).
std::string_view slot_bytes_view(std::span<const std::uint8_t> bytes, std::uint64_t slot) {
    return as_chars(bytes.subspan(slot * kSlotSize, kSlotSize));
}

// The lock bit is masked out first, so 0xC2, a locked closed PRG, passes just as 0x82 does. Bytes
// 21 and 22 may be nonzero only in a REL entry; elsewhere they would refer to data that
// claim_entries does not follow.
bool ordinary_entry(std::span<const std::uint8_t> slot) {
    const std::uint8_t type = slot[2] & ~kTypeLocked;
    const std::uint8_t kind = type & 0x0F;
    if ((type & kTypeClosed) == 0 || (type & 0x30) != 0 || kind > kCbmRel) return false;
    return kind == kCbmRel || (slot[21] == 0 && slot[22] == 0);
}

Status check_image_kind(D64WriteState& state) {
    const auto header = state.header();
    const std::uint8_t dos_version = header[0x02];
    const Error nonstandard =
        write_error(msg("This D64 DOS version is write-protected or uses a nonstandard format."));
    if (state.tracks == 40 && dos_version == 'P') {
        if (header[0xB9] != '2' || header[0xBA] != 'P') return nonstandard;
        // Returns before the GEOS test, whose bytes from 0xAD overlap the Prologic disk name at
        // 0xA4 to 0xB3.
        return {};
    }
    if (dos_version != 0x00 && dos_version != 0x41) return nonstandard;
    if (ascii_equal_ignore_case(as_chars(header.subspan(0xAD, 11)), "geos format")) {
        return write_error(msg("GEOS disk images cannot be edited as ordinary 1541 disks."));
    }
    return {};
}

// Stricter than d64_check_bam: each count must match its bitmap, on track 18 too, because later
// steps allocate and release through this map.
Status check_allocation_map(D64WriteState& state) {
    const auto header = state.header();
    for (unsigned t = 1; t <= 35; ++t) {
        const auto entry = header.subspan(0x04 + 4 * (t - 1), 4);
        const std::uint32_t bits = entry[1] | (entry[2] << 8) | (entry[3] << 16);
        // Drops the bits of sectors that do not exist: track 18 has 19 sectors, so the mask is
        // 0x7FFFF and the upper five bits are ignored.
        const std::uint32_t real = bits & ((1u << d64_sectors_per_track(t)) - 1);
        if (std::popcount(real) != entry[0]) {
            return write_error(msg("Inconsistent D64 allocation map on track {}.", t));
        }
    }
    return {};
}

Status claim_directory(D64WriteState& state) {
    if (auto header = d64_check_allocation(state, kDirTrack, 0); !header) return std::move(header).take_error();
    TrackSector at{kDirTrack, 1};
    for (;;) {
        auto index = d64_check_allocation(state, at.first, at.second);
        if (!index) return std::move(index).take_error();
        const auto bytes = state.sector(*index);
        for (std::size_t n = 0; n < kSlotsPerSector; ++n) {
            // A zero type byte marks an unused slot. Slots are queued in chain order, so the
            // earliest gap in the directory is filled first.
            if (bytes[n * kSlotSize + 2] == 0) state.free_slots.push_back(*index * kSlotsPerSector + n);
        }
        if (bytes[0] == 0) break;
        if (bytes[0] != kDirTrack)
            return write_error(msg("Writing requires the 1541 directory to stay on track 18."));
        at = {bytes[0], bytes[1]};
    }
    state.last_directory = at;
    return {};
}

// Follows the chain of each existing entry and refuses the whole disk at the first one that fails,
// even if that file is not being replaced. Sectors of an entry that cannot be followed might
// otherwise be taken for free ones.
Status claim_entries(D64WriteState& state, std::span<const D64DirEntry> entries) {
    for (const auto& entry : entries) {
        const std::vector<std::uint8_t> slot(state.image.begin() + entry.slot * kSlotSize,
                                             state.image.begin() + (entry.slot + 1) * kSlotSize);
        if (!ordinary_entry(slot)) {
            return write_error(
                msg("The allocation of unusual or unclosed D64 entry “{}” cannot be safely edited.", entry.name));
        }
        std::vector<TrackSector> chain;
        // Track 0 means the entry owns no sectors; this is accepted only if its first sector and
        // block count are 0 too.
        if (slot[3] == 0) {
            if (slot[4] != 0 || entry.blocks != 0) {
                return write_error(msg("Invalid empty chain for D64 entry “{}”.", entry.name));
            }
        } else {
            TrackSector at{slot[3], slot[4]};
            for (;;) {
                auto index = d64_check_allocation(state, at.first, at.second);
                if (!index) return std::move(index).take_error();
                chain.push_back(at);
                const auto bytes = state.sector(*index);
                // In a final sector, byte 1 is the index of the last used byte. Data starts at 2,
                // so 1 stands for no data and 0 is refused.
                if (bytes[0] == 0 && bytes[1] == 0) {
                    return write_error(msg("Invalid final sector length for “{}”.", entry.name));
                }
                if (bytes[0] == 0) break;
                at = {bytes[0], bytes[1]};
            }
        }
        if ((slot[2] & 0x0F) == kCbmRel) {
            if (auto rel = d64_check_rel_chains(state, slot[21], slot[22], chain); !rel) return rel;
        }
        state.chains.emplace(entry.slot, std::move(chain));
    }
    return {};
}

// Needs the chains gathered by claim_entries and runs before collect_candidates, so that the map
// is up to date when sectors are chosen.
Status release_replaced(D64WriteState& state, std::span<const D64NameMapping> mappings) {
    for (const auto& m : mappings) {
        if (m.action != D64WriteAction::Replace) continue;
        for (const auto& [t, s] : state.chains[m.slot]) {
            if (t == kDirTrack || t > 35)
                return write_error(msg("Cannot replace a file using reserved or extended tracks."));
            d64_bam_release(state.image, t, s);
        }
    }
    return {};
}

void collect_candidates(D64WriteState& state) {
    for (unsigned w = 1; w <= 17; ++w) {
        // Moves outward from the directory: 17, 19, 16, 20 and so on to 1 and 35. Track 18 is kept
        // for the directory, and tracks above 35 get no data.
        for (const unsigned track : {kDirTrack - w, kDirTrack + w}) {
            for (const std::uint8_t s : d64_interleave_order(track, 0, kDataInterleave)) {
                if (state.usable(std::uint8_t(track), s)) state.data_candidates.emplace_back(track, s);
            }
        }
    }
    const auto order = d64_interleave_order(kDirTrack, state.last_directory.second, kDirectoryInterleave);
    for (const auto& ts : d64_pick_directory_sector(order, state)) state.directory_candidates.push_back(ts);
}

// Dereferences the result without a test, so `ts` must already be known to be valid in this image.
std::size_t index_of(const D64WriteState& state, TrackSector ts) {
    return *d64_sector_index(state.tracks, ts.first, ts.second);
}

Result<std::uint64_t> take_free_slot(D64WriteState& state) {
    if (state.free_slots.empty()) {
        if (state.directory_candidates.empty()) return write_error(msg("The D64 directory is full."));
        // With no slot left, the directory grows by one sector, which is allocated, linked from
        // the last one and cleared before its eight slots join the queue.
        const TrackSector fresh = state.directory_candidates.front();
        state.directory_candidates.pop_front();
        d64_bam_allocate(state.image, fresh.first, fresh.second);
        auto last = state.sector(index_of(state, state.last_directory));
        last[0] = fresh.first;
        last[1] = fresh.second;
        const std::size_t index = index_of(state, fresh);
        auto bytes = state.sector(index);
        std::fill(bytes.begin(), bytes.end(), 0);
        // Byte 0 stays 0, which ends the directory chain here.
        bytes[1] = 0xFF;
        for (std::size_t n = 0; n < kSlotsPerSector; ++n) state.free_slots.push_back(index * kSlotsPerSector + n);
        state.last_directory = fresh;
    }
    const std::uint64_t slot = state.free_slots.front();
    state.free_slots.pop_front();
    return slot;
}

Status write_source(D64WriteState& state, const D64WriteSource& source, const D64NameMapping& mapping,
                    std::uint64_t slot) {
    const std::size_t length = source.data.size();
    // Rounds up, with at least one block so that an empty file still has a sector: 254 bytes take
    // 1 block, 255 take 2, and 600 take (600 + 253) / 254 = 3.
    const std::size_t blocks = std::max<std::size_t>(1, (length + kDataPerSector - 1) / kDataPerSector);
    if (blocks > state.data_candidates.size()) {
        return write_error(msg("The D64 does not have enough free blocks for “{}”.", source.name));
    }
    std::vector<TrackSector> taken(state.data_candidates.begin(), state.data_candidates.begin() + blocks);
    // Removed from the queue so that the next source cannot receive the same sectors.
    state.data_candidates.erase(state.data_candidates.begin(), state.data_candidates.begin() + blocks);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < blocks; ++i) {
        d64_bam_allocate(state.image, taken[i].first, taken[i].second);
        auto bytes = state.sector(index_of(state, taken[i]));
        std::fill(bytes.begin(), bytes.end(), 0);
        const std::size_t chunk = std::min(kDataPerSector, length - offset);
        if (i + 1 < blocks) {
            bytes[0] = taken[i + 1].first;
            bytes[1] = taken[i + 1].second;
        } else {
            bytes[0] = 0;
            // Index of the last used byte: 600 bytes split into 254, 254 and 92, and the third
            // sector stores 93. An empty file stores 1.
            bytes[1] = std::uint8_t(chunk + 1);
        }
        if (chunk > 0) std::memcpy(bytes.data() + 2, source.data.data() + offset, chunk);
        offset += chunk;
    }
    auto entry = std::span(state.image).subspan(slot * kSlotSize, kSlotSize);
    // Bytes 0 and 1 are left alone, because in the first slot of a sector they hold the link to
    // the next directory sector.
    std::fill(entry.begin() + 3, entry.end(), 0);
    // Both values carry the closed bit 0x80 above the type. A replaced entry takes the type of its
    // new source.
    entry[2] = source.file_type == kWriteSeq ? 0x81 : 0x82;
    entry[3] = taken.front().first;
    entry[4] = taken.front().second;
    std::copy(mapping.name.begin(), mapping.name.end(), entry.begin() + 5);
    // Low byte first: 300 blocks are stored as 44 and 1.
    entry[30] = std::uint8_t(blocks & 0xFF);
    entry[31] = std::uint8_t(blocks >> 8);
    return {};
}

struct NameHash {
    std::size_t operator()(const PetsciiName& n) const noexcept { return std::hash<std::string_view>{}(as_chars(n)); }
};

}  // namespace

// Returns one mapping per source name, in the same order, or the first error. Names are compared
// as encoded bytes, so two different source texts can collide. The keys of the lookup table are
// views into `bytes`, so no name is copied for it.
Result<std::vector<D64NameMapping>> d64_map_names(std::span<const std::uint8_t> bytes,
                                                  std::span<const D64DirEntry> entries,
                                                  std::span<const std::string> names, bool replace) {
    // Trimmed raw name → (first entry, whether another entry shares it).
    struct Match {
        const D64DirEntry* entry;
        bool several;
    };
    std::unordered_map<std::string_view, Match> by_name;
    for (const auto& e : entries) {
        const auto raw = trim_name(slot_bytes_view(bytes, e.slot).substr(5, kNameBytes), true);
        auto [it, fresh] = by_name.try_emplace(raw, Match{&e, false});
        if (!fresh) it->second.several = true;
    }
    std::vector<D64NameMapping> out;
    out.reserve(names.size());
    std::unordered_set<PetsciiName, NameHash> seen;
    const Message field = msg("D64 filename");
    for (const auto& name : names) {
        auto encoded = petscii_encode_name(name, field);
        if (!encoded) return std::move(encoded).take_error();
        D64NameMapping m;
        m.name = *encoded;
        if (!seen.insert(m.name).second) {
            return write_error(msg("Several source files map to the same D64 filename “{}”.", shown_name(m.name)));
        }
        const auto found = by_name.find(trim_name(as_chars(m.name), false));
        if (found == by_name.end()) {
            m.action = D64WriteAction::New;
        } else if (found->second.several) {
            // Refused even with `replace` off, since the name does not single out one entry.
            return write_error(msg("The D64 contains several entries named “{}”.", shown_name(m.name)));
        } else if (!replace) {
            m.action = D64WriteAction::Skip;
        } else {
            const D64DirEntry& e = *found->second.entry;
            if (e.locked) return write_error(msg("D64 entry “{}” is locked.", shown_name(m.name)));
            if (e.directory_error || e.unclosed || e.geos_vlir || (e.file_type != kCbmPrg && e.file_type != kCbmSeq)) {
                return write_error(
                    msg("Only closed ordinary PRG and SEQ entries can be replaced (“{}”).", shown_name(m.name)));
            }
            m.action = D64WriteAction::Replace;
            // The new file reuses this slot, so its place in the directory does not change.
            m.slot = e.slot;
        }
        out.push_back(m);
    }
    return out;
}

// Runs only the parsing and naming steps: a flag is true for a name that would be written. Whether
// enough sectors and slots are free shows only during d64_write_files, which can still fail after
// a successful plan.
Result<std::vector<bool>> d64_plan_write(std::span<const std::uint8_t> bytes, std::span<const std::string> names,
                                         bool replace) {
    auto parsed = d64_parse(bytes);
    if (!parsed) return std::move(parsed).take_error();
    auto mappings = d64_map_names(bytes, parsed->entries, names, replace);
    if (!mappings) return std::move(mappings).take_error();
    std::vector<bool> out;
    out.reserve(mappings->size());
    for (const auto& m : *mappings) out.push_back(m.action != D64WriteAction::Skip);
    return out;
}

Result<D64ImportResult> d64_write_files(std::span<const std::uint8_t> bytes, std::span<const D64WriteSource> sources,
                                        bool replace) {
    auto parsed = d64_parse(bytes);
    if (!parsed) return std::move(parsed).take_error();
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const auto& s : sources) names.push_back(s.name);
    auto mappings = d64_map_names(bytes, parsed->entries, names, replace);
    if (!mappings) return std::move(mappings).take_error();

    D64ImportResult result;
    // Comes before the checks for writing, so a disk that those would refuse still yields an
    // unchanged copy. An empty source list ends here too.
    if (std::all_of(mappings->begin(), mappings->end(),
                    [](const D64NameMapping& m) { return m.action == D64WriteAction::Skip; })) {
        result.image.assign(bytes.begin(), bytes.end());
        result.skipped = sources.size();
        return result;
    }

    D64WriteState state(bytes, parsed->tracks);
    if (auto s = check_image_kind(state); !s) return std::move(s).take_error();
    if (auto s = check_allocation_map(state); !s) return std::move(s).take_error();
    // The claims follow the chains as found on the disk, so they must finish before
    // release_replaced alters the map.
    if (auto s = claim_directory(state); !s) return std::move(s).take_error();
    if (auto s = claim_entries(state, parsed->entries); !s) return std::move(s).take_error();
    if (auto s = release_replaced(state, *mappings); !s) return std::move(s).take_error();
    collect_candidates(state);

    for (std::size_t i = 0; i < sources.size(); ++i) {
        const D64NameMapping& m = (*mappings)[i];
        std::uint64_t slot = m.slot;
        switch (m.action) {
            case D64WriteAction::Skip:
                ++result.skipped;
                // Goes on to the next source, while the breaks below leave only the switch and
                // reach write_source.
                continue;
            case D64WriteAction::Replace:
                ++result.replaced;
                break;
            case D64WriteAction::New: {
                auto fresh = take_free_slot(state);
                if (!fresh) return std::move(fresh).take_error();
                slot = *fresh;
                ++result.added;
                break;
            }
        }
        // An error here also discards the sources written before it, because the result receives
        // the image only after the loop.
        if (auto s = write_source(state, sources[i], m, slot); !s) return std::move(s).take_error();
    }
    result.image = std::move(state.image);
    return result;
}

}  // namespace varnwick
