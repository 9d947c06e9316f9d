#pragma once
// The picture decode of the viewers: the format from the bytes' signature
// (the extension only chose this path), the limits of every decode, and the
// EXIF orientation applied.
#include <cstdint>
#include <span>
#include <string_view>

#include "domain/result.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

struct DecodedPicture {
    Picture picture;                 // oriented; may already be smaller than the source (see below)
    std::uint32_t source_width = 0;  // after orientation
    std::uint32_t source_height = 0;
};

// "heic", "heif" and "hif" go to the HEIF decoder; everything else is
// recognised by its signature (TGA, which has none, by the extension "tga").
// With a `max_side`, a decoder that can scale inside the decode returns a
// picture no smaller than the fitted size; the caller reduces it exactly.
Result<DecodedPicture> decode_preview_image(std::string_view extension, std::span<const std::uint8_t> bytes,
                                            std::uint32_t max_side = 0);

}  // namespace varnwick
