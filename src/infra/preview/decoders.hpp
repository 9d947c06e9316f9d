#pragma once
// One decoder per picture format, each refusing pictures over the limits
// before it allocates them. Pictures come back as stored: orientation is the
// caller's business.
#include <cstdint>
#include <optional>
#include <span>

#include "domain/result.hpp"
#include "infra/preview/image_headers.hpp"
#include "infra/preview/image_limits.hpp"
#include "infra/preview/image_source.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

using ImageBytes = std::span<const std::uint8_t>;

// The picture may be smaller than stored: with a `max_side`, the decoder
// scales inside the decode (by 1/2, 1/4 or 1/8) as far as the picture stays
// at least as large as its fitted size.
struct ScaledDecode {
    Picture picture;
    std::uint32_t stored_width = 0;
    std::uint32_t stored_height = 0;
};

// Each decoder reads its source as the format's library asks for it, so a
// file source is never held whole. (WebP's library wants the whole bitstream:
// that much of the file is read, as far as its header says it reaches.)
Result<ScaledDecode> decode_jpeg(ImageSource& source, const DecodeLimits& limits, std::uint32_t max_side);
Result<Picture> decode_png(ImageSource& source, const DecodeLimits& limits);
// The first frame on the logical screen.
Result<Picture> decode_gif(ImageSource& source, const DecodeLimits& limits);
// The first page; `orientation` receives the file's orientation tag (1–8).
Result<Picture> decode_tiff(ImageSource& source, const DecodeLimits& limits, int& orientation);
// The first frame of an animation.
Result<Picture> decode_webp(ImageSource& source, const DecodeLimits& limits);
// BMP and TGA.
Result<Picture> decode_bmp_tga(ImageSource& source, const DecodeLimits& limits);
// The largest entry of an icon or cursor file (PNG or BMP inside).
Result<Picture> decode_ico(ImageSource& source, const DecodeLimits& limits);

// The same from bytes in memory.
inline Result<ScaledDecode> decode_jpeg(ImageBytes bytes, const DecodeLimits& limits, std::uint32_t max_side) {
    MemorySource source(bytes);
    return decode_jpeg(source, limits, max_side);
}
inline Result<Picture> decode_png(ImageBytes bytes, const DecodeLimits& limits) {
    MemorySource source(bytes);
    return decode_png(source, limits);
}
inline Result<Picture> decode_gif(ImageBytes bytes, const DecodeLimits& limits) {
    MemorySource source(bytes);
    return decode_gif(source, limits);
}
inline Result<Picture> decode_tiff(ImageBytes bytes, const DecodeLimits& limits, int& orientation) {
    MemorySource source(bytes);
    return decode_tiff(source, limits, orientation);
}
inline Result<Picture> decode_webp(ImageBytes bytes, const DecodeLimits& limits) {
    MemorySource source(bytes);
    return decode_webp(source, limits);
}
inline Result<Picture> decode_bmp_tga(ImageBytes bytes, const DecodeLimits& limits) {
    MemorySource source(bytes);
    return decode_bmp_tga(source, limits);
}
inline Result<Picture> decode_ico(ImageBytes bytes, const DecodeLimits& limits) {
    MemorySource source(bytes);
    return decode_ico(source, limits);
}

// The picture of a sniffed format that has a decoder of its own (JPEG, PNG,
// GIF, BMP, TIFF, WebP, ICO); nothing for the others, which each reader
// decides for itself. A JPEG is reduced towards `max_side` (0: full size) and
// reports its stored size; the others report 0. `orientation` receives TIFF's
// own tag.
std::optional<Result<ScaledDecode>> decode_sniffed_picture(SniffedFormat format, ImageSource& source,
                                                           const DecodeLimits& limits, std::uint32_t max_side,
                                                           int& orientation);
inline std::optional<Result<ScaledDecode>> decode_sniffed_picture(SniffedFormat format, ImageBytes bytes,
                                                                  const DecodeLimits& limits, std::uint32_t max_side,
                                                                  int& orientation) {
    MemorySource source(bytes);
    return decode_sniffed_picture(format, source, limits, max_side, orientation);
}

}  // namespace varnwick
