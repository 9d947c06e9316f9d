#pragma once
// Reading D64 images: header, allocation map, directory, file sizes and file
// contents. Pure functions over bytes in memory; failures are InvalidData
// errors carrying the English message texts of the format layer.
#include <cstdint>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/d64/format.hpp"

namespace varnwick {

// An accepted D64 image cut into its parts.
struct D64Layout {
    SectorImage image;
    std::uint8_t tracks = 0;
    bool prologic = false;  // 40 tracks, DOS version 'P' and "2P" at 0xB9
    std::uint16_t name_offset = kNameOffset;
};

// Checks the length and finds the layout; "Unsupported or incomplete D64
// image ({} bytes)." for any other length.
Result<D64Layout> d64_layout(std::span<const std::uint8_t> bytes);

struct BamVerdict {
    bool valid = false;
    std::uint16_t free = 0;
};

// Free-block verdict of the header sector (counts only; bitmaps of tracks
// 1–35 are not compared with them).
BamVerdict d64_check_bam(std::span<const std::uint8_t> header, unsigned tracks, bool prologic);

// Header texts of a header sector and the allocation verdict.
D64Header d64_header_new(std::span<const std::uint8_t> header, std::uint16_t name_offset, std::uint8_t tracks,
                         BamVerdict bam);

// Parses a whole image.
Result<D64Image> d64_parse(std::span<const std::uint8_t> bytes);

// The bytes of the file in directory slot `slot`.
Result<std::vector<std::uint8_t>> d64_extract_file(std::span<const std::uint8_t> bytes, std::uint64_t slot);

}  // namespace varnwick
