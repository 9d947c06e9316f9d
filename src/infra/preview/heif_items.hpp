#pragma once
// The item structure of a HEIF container (HEIC and AVIF alike), read by us
// before any decoder sees the file: the sizes that the decoders will
// allocate for come from the items' own data (a grid's or overlay's canvas),
// which can differ from the sizes the container declares.
#include <cstdint>
#include <optional>
#include <span>

#include "domain/result.hpp"
#include "infra/preview/image_limits.hpp"

namespace varnwick {

struct HeifCanvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of the picture the primary image becomes before its
// transformations: a derived image's canvas from its data, else its declared
// size. Nothing when the file's item structure cannot be read that far (the
// decoder then reports what is wrong with it).
std::optional<HeifCanvas> heif_primary_canvas(std::span<const std::uint8_t> bytes);

// Every size the container holds for its images, checked against the limits
// before decoding: each item's declared size, the primary image's canvas
// (which must also match the size it declares) and a grid's tiles laid side
// by side. The errors are the limits' own and "HEIF: {}".
Status heif_check_item_sizes(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

}  // namespace varnwick
