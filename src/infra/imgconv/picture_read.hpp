#pragma once
// The picture decoders as conversion uses them. Kept apart from the output
// formats: the preview's own format names live in the same namespace.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/preview/image_limits.hpp"

namespace varnwick {

// Conversion reads larger pictures than a preview shows, but still refuses,
// before anything is allocated, one whose pixels would pass 512 MiB.
inline constexpr DecodeLimits kConvertDecodeLimits{65535, 65535, 536'870'912};

// `heif` sends the bytes to the HEIF decoder; otherwise the content decides,
// and the lower-case `extension` only when the content is not recognised.
// The EXIF orientation is applied; the EXIF block is returned with `want_exif`.
// `icc` returns a HEIF source's ICC profile; `deep` the samples of a HEIF,
// PNG or TIFF source deeper than 8 bits at 16 bits (float TIFF included).
struct PictureReadWants {
    bool exif = false;
    bool icc = false;
    bool deep = false;
};
Result<DecodedImage> read_picture_for_conversion(std::span<const std::uint8_t> bytes, std::string_view extension,
                                                 bool heif, const PictureReadWants& wants);

}  // namespace varnwick
