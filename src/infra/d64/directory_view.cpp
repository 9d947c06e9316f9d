/*
 * Reads the directory and files of D71 and D81 images, and passes D64 images on to their own
 * parser. The image is split into sectors and error bytes, its header and allocation map are
 * checked, and then the directory chain is walked. One set of flags runs through all steps: it
 * starts with the header and map sectors, the walk adds the directory sectors, and the sizing step
 * treats them all as closed to files. Sizes are computed only for listing files and for
 * extraction, not for the plain directory view.
 */
#include "infra/d64/directory_view.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "domain/message.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kD71Sectors = 1366;
// Track 53 is track 18 of the second side: 683 sectors of side one plus the 357 before track 18
// make 1040.
constexpr std::size_t kD71BamIndex = 1040;  // track 53, sector 0
constexpr std::size_t kD81Sectors = 3200;
// 39 full tracks of 40 sectors come before it.
constexpr std::size_t kD81HeaderIndex = 1560;  // track 40, sector 0
constexpr std::size_t kD81BamIndex1 = 1561;
constexpr std::size_t kD81BamIndex2 = 1562;
constexpr std::size_t kD81BamEntries = 0x10;

Error view_error(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// The verdict becomes valid only after every counted track has passed; one unreadable map sector
// or one wrong count returns it without a free total.
BamVerdict d81_check_bam(const SectorImage& image) {
    BamVerdict verdict;
    unsigned free = 0;
    for (unsigned t = 1; t <= 80; ++t) {
        // Track 40 holds the header, the map and the start of the directory, so its sectors do not
        // count as free blocks.
        if (t == 40) continue;
        const std::size_t index = t <= 40 ? kD81BamIndex1 : kD81BamIndex2;
        if (image.unreadable(index)) return verdict;
        // Each track has six bytes, a free count and five bytes of bits. Track 41 starts over at
        // offset 16 of the second map sector, and track 80 takes bytes 250 to 255.
        const auto e = image.sector(index).subspan(kD81BamEntries + 6 * ((t - 1) % 40), 6);
        int bits = 0;
        for (int i = 1; i <= 5; ++i) bits += std::popcount(unsigned(e[i]));
        // The count must equal the number of set bits, one for each free sector.
        if (e[0] != bits) return verdict;
        free += e[0];
    }
    verdict.valid = true;
    verdict.free = std::uint16_t(free);
    return verdict;
}

}  // namespace

BamVerdict d71_check_side2_bam(std::span<const std::uint8_t> header, std::uint16_t side1_free) {
    BamVerdict verdict{true, side1_free};
    // Without this bit the second side is not counted and the total of side one stands.
    if ((header[3] & 0x80) == 0) return verdict;
    unsigned free = side1_free;
    for (unsigned t = 36; t <= 70; ++t) {
        // The track of the second side's map sector is left out of the free total.
        if (t == 53) continue;
        // One count byte for each track: track 36 is at 0xDD and track 70 at 0xFF, the last byte
        // of the header sector.
        const std::uint8_t count = header[0xDD + t - 36];
        // Side two repeats the layout of side one, so track 36 is measured against track 1. Only
        // the upper limit is checked here, not the bitmap.
        if (count > d64_sectors_per_track(t - 35)) return BamVerdict{};
        free += count;
    }
    verdict.free = std::uint16_t(free);
    return verdict;
}

namespace {

// A D71 or D81 image read as far as its directory: the view, the sectors and
// the sectors no file may use.
struct ViewParts {
    D64Image view;
    SectorImage image;
    std::vector<bool> visited;
    DiskGeometry geometry;
};

Result<ViewParts> view_parts(DiskImageKind kind, std::span<const std::uint8_t> bytes) {
    if (kind != DiskImageKind::D71 && kind != DiskImageKind::D81) {
        return view_error(
            msg("Unsupported or incomplete {} image ({} bytes).", disk_image_kind_text(kind), bytes.size()));
    }
    const bool d71 = kind == DiskImageKind::D71;
    const std::size_t sectors = d71 ? kD71Sectors : kD81Sectors;
    // An image is either sectors alone or sectors followed by one error byte for each; any other
    // length is refused.
    if (bytes.size() != sectors * kSectorSize && bytes.size() != sectors * (kSectorSize + 1)) {
        return view_error(
            msg("Unsupported or incomplete {} image ({} bytes).", disk_image_kind_text(kind), bytes.size()));
    }
    ViewParts parts;
    parts.image = SectorImage{bytes.first(sectors * kSectorSize), bytes.subspan(sectors * kSectorSize)};
    const SectorImage& image = parts.image;
    const std::size_t header_index = d71 ? kHeaderIndex : kD81HeaderIndex;
    const auto header = image.sector(header_index);
    if (image.unreadable(header_index) ||
        std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; })) {
        return view_error(msg("Missing or unreadable {} disk header.", disk_image_kind_text(kind)));
    }
    auto& visited = parts.visited;
    // Header and map sectors must be marked before the directory is read, so that a chain leading
    // into them is reported as an error instead of being listed as entries.
    visited.assign(sectors, false);
    visited[header_index] = true;
    BamVerdict bam;
    if (d71) {
        visited[kD71BamIndex] = true;
        const auto side1 = d64_check_bam(header, 35, false);
        // If side one fails its check, side two is not consulted and the verdict keeps its
        // default.
        if (side1.valid) bam = d71_check_side2_bam(header, side1.free);
    } else {
        visited[kD81BamIndex1] = true;
        visited[kD81BamIndex2] = true;
        bam = d81_check_bam(image);
    }
    const std::uint8_t tracks = d71 ? 70 : 80;
    parts.geometry = DiskGeometry{kind, tracks};
    parts.view = d64_header_new(header, d71 ? kNameOffset : 0x04, tracks, bam);
    // The walk starts at a fixed sector for each kind; the header's own link is not used.
    auto entries = d71 ? disk_read_directory(image, visited, kDirTrack, 1, kind, tracks)
                       : disk_read_directory(image, visited, 40, 3, kind, tracks);
    if (!entries) return std::move(entries).take_error();
    parts.view.entries = std::move(*entries);
    return parts;
}

// Extraction needs this step too, because disk_read_file refuses an entry that has no size.
Result<ViewParts> sized_view_parts(DiskImageKind kind, std::span<const std::uint8_t> bytes) {
    auto parts = view_parts(kind, bytes);
    if (parts) disk_compute_sizes(parts->image, parts->geometry, parts->visited, parts->view.entries);
    return parts;
}

}  // namespace

Result<D64Image> disk_directory_view(DiskImageKind kind, std::span<const std::uint8_t> bytes) {
    if (kind == DiskImageKind::D64) return d64_parse(bytes);
    auto parts = view_parts(kind, bytes);
    if (!parts) return std::move(parts).take_error();
    return std::move(parts->view);
}

Result<D64Image> disk_parse_files(DiskImageKind kind, std::span<const std::uint8_t> bytes) {
    if (kind == DiskImageKind::D64) return d64_parse(bytes);
    auto parts = sized_view_parts(kind, bytes);
    if (!parts) return std::move(parts).take_error();
    return std::move(parts->view);
}

Result<std::vector<std::uint8_t>> disk_extract_file(DiskImageKind kind, std::span<const std::uint8_t> bytes,
                                                    std::uint64_t slot) {
    if (kind == DiskImageKind::D64) return d64_extract_file(bytes, slot);
    auto parts = sized_view_parts(kind, bytes);
    if (!parts) return std::move(parts).take_error();
    const auto& entries = parts->view.entries;
    // Slot numbers come from the sector index and the position in that sector, so the number from
    // an earlier listing finds the same place again.
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const D64DirEntry& e) { return e.slot == slot; });
    if (it == entries.end()) return view_error(msg("The file is no longer in this D64 directory slot."));
    return disk_read_file(parts->image, parts->geometry, *it);
}

}  // namespace varnwick
