#pragma once
// What the conversion reads from a HEIF file beyond the preview's 8-bit
// picture: the samples of a picture deeper than 8 bits, and the ICC profile.
#include <cstdint>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/preview/image_limits.hpp"

namespace varnwick {

// The declared sample depth of the primary image (8 when unknown).
int heif_primary_bit_depth(std::span<const std::uint8_t> bytes);

// The primary image as RGBA with 16-bit samples scaled to the full 16-bit
// range (a 10-bit 1023 becomes 65535), the file's rotation, mirror and crop
// applied. Refused before decoding when its pixels would pass `limits`.
Result<DeepPicture> heif_decode_deep(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// The primary image's ICC colour profile; empty when it has none (a colour
// description by numbers is not a profile).
std::vector<std::uint8_t> heif_icc_profile(std::span<const std::uint8_t> bytes);

}  // namespace varnwick
