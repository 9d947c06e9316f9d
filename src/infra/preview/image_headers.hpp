#pragma once
// What the first bytes of a picture file say: its format by signature, and
// where its EXIF block lies. Every offset and length read from the file is
// checked against the data before use.
#include <cstdint>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/preview/image_source.hpp"

namespace varnwick {

enum class SniffedFormat : std::uint8_t { Unknown, Png, Jpeg, Gif, Bmp, Tiff, Webp, Ico, Heif, Avif };

// The format named by the file's signature. TGA has none and is never found.
SniffedFormat sniff_image_format(std::span<const std::uint8_t> bytes);

// The EXIF data of a JPEG (APP1 "Exif"), PNG (eXIf), WebP (EXIF) or TIFF
// file, starting at its TIFF header ("II*\0" or "MM\0*"); empty when there is
// none.
std::span<const std::uint8_t> exif_tiff_block(SniffedFormat format, std::span<const std::uint8_t> bytes);
// The same from a source, read into memory: only the headers on the way to
// the block and the block itself are read. A block longer than `most` fails
// with the memory limit; a failed read fails.
Result<std::vector<std::uint8_t>> read_exif_tiff_block(SniffedFormat format, ImageSource& source, std::uint64_t most);

// The TIFF part of an EXIF item as HEIF and AVIF files carry it: after a
// big-endian 32-bit offset, or after an "Exif\0\0" prefix, or bare.
std::span<const std::uint8_t> exif_item_tiff_block(std::span<const std::uint8_t> item);

}  // namespace varnwick
