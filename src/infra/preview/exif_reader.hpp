#pragma once
// The EXIF facts the viewers use: a picture's orientation, and the camera and
// capture time of a photo.
#include <optional>
#include <span>

#include "infra/preview/preview_content.hpp"

namespace varnwick {

// The orientation tag (1–8) of an EXIF block that starts at its TIFF header;
// none when it is missing, unreadable or out of range.
std::optional<int> exif_orientation(std::span<const std::uint8_t> tiff_block);

// Make, Model and DateTimeOriginal of an EXIF block; absent fields (wrong
// type, not UTF-8, empty, over 256 bytes, control characters) are none.
PhotoMetadata exif_photo_metadata(std::span<const std::uint8_t> tiff_block);

// "camera" from make and model: the model alone when it begins with the make
// (ignoring case), else both.
std::optional<std::string> camera_text(const std::optional<std::string>& make, const std::optional<std::string>& model);

// The metadata of a whole photo file of any picture format that carries EXIF
// (JPEG, PNG, WebP, TIFF and TIFF-based raw files, HEIF, AVIF); two empty
// fields when it has none.
PhotoMetadata read_photo_metadata(std::span<const std::uint8_t> file_bytes);

}  // namespace varnwick
