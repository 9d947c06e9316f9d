/*
 * Turns track and sector numbers into flat sector indexes and raw directory slots into entries.
 * The zone sizes of the 1541 feed a table of track starts built at compile time, and sector
 * counts, index lookups and the recognition of an image by its length read that table. An entry
 * decoded here has no exact size yet; disk_compute_sizes fills it in later.
 */
#include "infra/d64/format.hpp"

#include <array>

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/petscii.hpp"

namespace varnwick {

std::uint8_t d64_sectors_per_track(unsigned track) {
    if (track >= 1 && track <= 17) return 21;
    if (track >= 18 && track <= 24) return 19;
    if (track >= 25 && track <= 30) return 18;
    if (track >= 31 && track <= 42) return 17;
    return 0;
}

namespace {
// First sector index of every track 1–43 (entry t is the index of (t, 0)).
constexpr std::array<std::uint16_t, 44> make_track_starts() {
    std::array<std::uint16_t, 44> starts{};
    unsigned sum = 0;
    for (unsigned t = 1; t <= 43; ++t) {
        starts[t] = std::uint16_t(sum);
        // Added after the start of track t is stored: 17 × 21 = 357 for track 18, then 7 × 19, 6 ×
        // 18 and 5 × 17 more give 683 for track 36.
        sum += t <= 17 ? 21 : t <= 24 ? 19 : t <= 30 ? 18 : 17;
    }
    return starts;
}
constexpr auto kTrackStarts = make_track_starts();
static_assert(kTrackStarts[18] == kHeaderIndex);
static_assert(kTrackStarts[36] == 683 && kTrackStarts[43] == 802);
}  // namespace

// The start of the track after the last one equals the total, so 35 tracks read entry 36 and give
// 683.
std::size_t d64_sector_count(unsigned tracks) { return tracks <= 42 ? kTrackStarts[tracks + 1] : 0; }

Message d64_invalid_sector_text(unsigned tracks, unsigned track, unsigned sector) {
    return msg("Invalid D64 track {}, sector {} ({}-track image).", track, sector, tracks);
}

Result<std::size_t> d64_sector_index(unsigned tracks, unsigned track, unsigned sector) {
    // A track outside the zones has 0 sectors, so no sector number passes; the test of `tracks`
    // keeps the table lookup below in range.
    if (track < 1 || track > tracks || tracks > kMaxD64Tracks || sector >= d64_sectors_per_track(track)) {
        return Error(ErrorKind::InvalidData, d64_invalid_sector_text(tracks, track, sector));
    }
    return std::size_t(kTrackStarts[track] + sector);
}

bool sector_error_is_unreadable(std::uint8_t code) {
    switch (code) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 9:
        case 11:
        case 15:
            return true;
        default:
            return false;
    }
}

std::optional<std::uint8_t> d64_tracks_for_length(std::size_t length) {
    for (unsigned t = kMinD64Tracks; t <= kMaxD64Tracks; ++t) {
        const std::size_t sectors = d64_sector_count(t);
        // The longer form adds one error byte per sector: 35 tracks give 683 × 256 = 174848 or 683
        // × 257 = 175531 bytes.
        if (length == sectors * kSectorSize || length == sectors * (kSectorSize + 1)) {
            return std::uint8_t(t);
        }
    }
    return std::nullopt;
}

std::string_view cbm_file_type_text(std::uint8_t type, bool d81) {
    switch (type) {
        case kCbmDel:
            return "DEL";
        case kCbmSeq:
            return "SEQ";
        case kCbmPrg:
            return "PRG";
        case kCbmUsr:
            return "USR";
        case kCbmRel:
            return "REL";
        case kCbmCbm:
            return d81 ? "CBM" : "???";
        default:
            return "???";
    }
}

std::string_view cbm_file_type_extension(std::uint8_t type) {
    switch (type) {
        case kCbmDel:
            return "del";
        case kCbmSeq:
            return "seq";
        case kCbmPrg:
            return "prg";
        case kCbmUsr:
            return "usr";
        case kCbmRel:
            return "rel";
        default:
            return "cbm";
    }
}

D64DirEntry dir_entry_from_slot(std::span<const std::uint8_t> s, std::uint64_t slot, bool directory_error, bool d81) {
    D64DirEntry e;
    const std::uint8_t type_byte = s[2];
    e.file_type = type_byte & 0x0F;
    e.name = petscii_to_text(s.subspan(5, 16));
    e.type_text = std::string(cbm_file_type_text(e.file_type, d81));
    e.slot = slot;
    // Low byte first: 5 and 1 give 5 + 256 = 261. This is the count stored in the slot, not one
    // derived from the chain.
    e.blocks = std::uint16_t(s[30] | (s[31] << 8));
    e.first_track = s[3];
    e.first_sector = s[4];
    e.locked = (type_byte & kTypeLocked) != 0;
    e.unclosed = (type_byte & kTypeClosed) == 0;
    e.directory_error = directory_error;
    // REL entries are left out because their bytes 21 and 22 locate the side sectors.
    e.geos_vlir = e.file_type != kCbmRel && s[21] != 0 && s[23] == 1 && s[24] != 0;
    return e;
}

}  // namespace varnwick
