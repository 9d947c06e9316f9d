#pragma once
// A TIFF with 16-bit or 32-bit float samples read at a depth the outputs
// hold (float becomes 16-bit), where the picture decoders give 8 bits.
#include <cstdint>
#include <optional>
#include <span>

#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/preview/image_limits.hpp"
#include "infra/preview/image_source.hpp"

namespace varnwick {

// RGBA with 16-bit samples, turned upright by the file's orientation; none
// when the first page holds 8-bit samples or a layout read only at 8 bits
// (palette, planes apart, other colour spaces).
Result<std::optional<DeepPicture>> tiff_decode_deep(ImageSource& source, const DecodeLimits& limits);

}  // namespace varnwick
