#pragma once
// The 1541 disk layout shared by the reader, the writer and the directory
// views: geometry, per-sector error bytes, directory slots and file types.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::size_t kSectorSize = 256;
inline constexpr std::size_t kSlotSize = 32;
inline constexpr std::size_t kSlotsPerSector = 8;
inline constexpr std::uint8_t kDirTrack = 18;
inline constexpr std::size_t kHeaderIndex = 357;  // track 18, sector 0
inline constexpr std::uint8_t kMinD64Tracks = 35;
inline constexpr std::uint8_t kMaxD64Tracks = 42;
inline constexpr std::size_t kMaxD64ImageSize = 206114;
inline constexpr std::uint16_t kNameOffset = 0x90;
inline constexpr std::uint16_t kPrologicNameOffset = 0xA4;

// Sectors on a track of the 1541 zones; 0 outside tracks 1–42.
std::uint8_t d64_sectors_per_track(unsigned track);
// Sectors of an image of that many tracks (35–42).
std::size_t d64_sector_count(unsigned tracks);

// Sector index of (track, sector) in an image of `tracks` tracks, or
// "Invalid D64 track {}, sector {} ({}-track image).".
Result<std::size_t> d64_sector_index(unsigned tracks, unsigned track, unsigned sector);
Message d64_invalid_sector_text(unsigned tracks, unsigned track, unsigned sector);

// Error codes of the per-sector table that make a sector unreadable.
bool sector_error_is_unreadable(std::uint8_t code);

// An image cut into its sector area and its (possibly empty) error table.
struct SectorImage {
    std::span<const std::uint8_t> sectors;
    std::span<const std::uint8_t> errors;

    std::size_t sector_count() const { return sectors.size() / kSectorSize; }
    std::span<const std::uint8_t> sector(std::size_t index) const {
        return sectors.subspan(index * kSectorSize, kSectorSize);
    }
    bool has_errors() const { return !errors.empty(); }
    bool unreadable(std::size_t index) const { return has_errors() && sector_error_is_unreadable(errors[index]); }
};

// Track count of an accepted D64 length, or none.
std::optional<std::uint8_t> d64_tracks_for_length(std::size_t length);

// File types (low nibble of the slot's type byte).
enum CbmFileType : std::uint8_t {
    kCbmDel = 0,
    kCbmSeq = 1,
    kCbmPrg = 2,
    kCbmUsr = 3,
    kCbmRel = 4,
    kCbmCbm = 5,
};
// "DEL", "SEQ", "PRG", "USR", "REL"; "CBM" for 5 only when `d81`; else "???".
std::string_view cbm_file_type_text(std::uint8_t type, bool d81 = false);
// Extension of a file of that type when the image is shown as a folder.
std::string_view cbm_file_type_extension(std::uint8_t type);

inline constexpr std::uint8_t kTypeLocked = 0x40;
inline constexpr std::uint8_t kTypeClosed = 0x80;

// One used directory slot as read.
struct D64DirEntry {
    std::optional<std::uint64_t> size;  // exact byte size when the chain is sound
    std::string name;
    std::string type_text;
    std::uint64_t slot = 0;  // directory sector index × 8 + slot number
    std::uint16_t blocks = 0;
    std::uint8_t first_track = 0;
    std::uint8_t first_sector = 0;
    bool locked = false;
    bool unclosed = false;
    bool directory_error = false;
    bool geos_vlir = false;
    std::uint8_t file_type = 0;  // low nibble of the type byte

    // Types whose data is an ordinary sector chain.
    bool has_sequential_data() const {
        return file_type == kCbmPrg || file_type == kCbmSeq || file_type == kCbmUsr || file_type == kCbmRel;
    }
};

// A parsed disk: header texts, entries and free blocks. The directory views of
// D71 and D81 images use the same record.
struct D64Image {
    std::string disk_name;
    std::string disk_id;
    std::string dos_type;
    std::vector<D64DirEntry> entries;
    std::optional<std::uint16_t> free_blocks;
    std::uint8_t tracks = 0;
};
using D64Header = D64Image;

// The entry of a used slot whose 32 bytes are `slot_bytes`.
D64DirEntry dir_entry_from_slot(std::span<const std::uint8_t> slot_bytes, std::uint64_t slot, bool directory_error,
                                bool d81);

}  // namespace varnwick
