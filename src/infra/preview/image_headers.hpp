#pragma once
// What the first bytes of a picture file say: its format by signature, and
// where its EXIF block lies. Every offset and length read from the file is
// checked against the data before use.
#include <cstdint>
#include <span>

namespace varnwick {

enum class SniffedFormat : std::uint8_t { Unknown, Png, Jpeg, Gif, Bmp, Tiff, Webp, Ico, Heif, Avif };

// The format named by the file's signature. TGA has none and is never found.
SniffedFormat sniff_image_format(std::span<const std::uint8_t> bytes);

// The EXIF data of a JPEG (APP1 "Exif"), PNG (eXIf), WebP (EXIF) or TIFF
// file, starting at its TIFF header ("II*\0" or "MM\0*"); empty when there is
// none.
std::span<const std::uint8_t> exif_tiff_block(SniffedFormat format, std::span<const std::uint8_t> bytes);

// The TIFF part of an EXIF item as HEIF and AVIF files carry it: after a
// big-endian 32-bit offset, or after an "Exif\0\0" prefix, or bare.
std::span<const std::uint8_t> exif_item_tiff_block(std::span<const std::uint8_t> item);

}  // namespace varnwick
