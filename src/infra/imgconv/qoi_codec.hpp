#pragma once
// QOI, the "Quite OK Image" format: small enough that no system library
// carries it, so it is read and written here.
#include <cstdint>
#include <span>

#include "domain/result.hpp"
#include "infra/imgconv/image_sink.hpp"
#include "infra/preview/image_limits.hpp"
#include "infra/preview/image_source.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

bool qoi_signature(std::span<const std::uint8_t> bytes);
// The data is read from the source as the picture needs it.
Result<Picture> qoi_decode(ImageSource& source, const DecodeLimits& limits);
Result<Picture> qoi_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
// RGBA pictures with `channels` 3 (alpha dropped) or 4.
Status qoi_encode(const Picture& picture, int channels, ImageSink& sink);

}  // namespace varnwick
