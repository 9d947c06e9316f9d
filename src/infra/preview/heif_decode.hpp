#pragma once
// HEIF and HEIC stills through libheif: the checks around the decoder, the
// limits and the error texts ("HEIF: {}").
#include <cstdint>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/preview/image_limits.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

// The primary image as 8-bit RGBA. The file's own rotation, mirror and crop
// properties are applied by the decoder; an EXIF orientation never is.
Result<Picture> heif_decode_for_preview(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// The bytes of the EXIF item that describes the primary image; empty when
// there is none or the file cannot be read.
std::vector<std::uint8_t> heif_exif_item(std::span<const std::uint8_t> bytes);

}  // namespace varnwick
