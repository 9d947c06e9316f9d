#pragma once
// A PNG with 16-bit samples read at that depth (the picture decoders give
// 8 bits), for outputs that hold 16-bit samples.
#include <cstdint>
#include <span>

#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/preview/image_limits.hpp"
#include "infra/preview/image_source.hpp"

namespace varnwick {

// The bit depth in the PNG header; 0 when the bytes are no PNG.
int png_header_bit_depth(std::span<const std::uint8_t> bytes);

// RGBA with 16-bit samples (grey spread to RGB, no alpha: opaque). Refused
// from its header when its pixels would pass `limits` at 8 bytes a pixel.
Result<DeepPicture> png_decode_deep(ImageSource& source, const DecodeLimits& limits);

// The eight EXIF orientations applied to a deep picture, as to an 8-bit one.
DeepPicture orient_deep_picture(DeepPicture picture, int exif_orientation);

}  // namespace varnwick
