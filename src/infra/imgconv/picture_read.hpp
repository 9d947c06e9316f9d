#pragma once
// The picture decoders as conversion uses them. Kept apart from the output
// formats: the preview's own format names live in the same namespace.
#include <cstdint>
#include <string_view>

#include "domain/result.hpp"
#include "infra/imgconv/decoded_image.hpp"
#include "infra/preview/image_limits.hpp"
#include "infra/preview/image_source.hpp"

namespace varnwick {

// Conversion reads larger pictures than a preview shows, but still refuses,
// before anything is allocated, one whose pixels would pass 512 MiB.
inline constexpr DecodeLimits kConvertDecodeLimits{65535, 65535, 536'870'912};
// HEIF pictures: 16384 a side and 256 MiB of 8-bit pixels (the same count of
// pixels, 512 MiB, at 16 bits); the file itself at most 64 MiB.
inline constexpr DecodeLimits kConvertHeifLimits{16384, 16384, 268'435'456};
inline constexpr std::uint64_t kHeifInputLimit = 64ull << 20;
// An EXIF block is held in memory; none is longer than this.
inline constexpr std::uint64_t kExifBlockLimit = 64ull << 20;

// `heif` sends the file to the HEIF decoder (it is read whole, at most
// 64 MiB); otherwise the content decides, and the lower-case `extension`
// only when the content is not recognised, and the decoders read the source
// as they need it. The EXIF orientation is applied; the EXIF block is
// returned with `exif`. `icc` returns a HEIF source's ICC profile; `deep` the
// samples of a HEIF, PNG or TIFF source deeper than 8 bits at 16 bits (float
// TIFF included). `gate`, when given, is asked before pixels are allocated.
struct PictureReadWants {
    bool exif = false;
    bool icc = false;
    bool deep = false;
};
Result<DecodedImage> read_picture_for_conversion(ImageSource& source, std::string_view extension, bool heif,
                                                 const PictureReadWants& wants, DecodeMemoryGate* gate = nullptr);

}  // namespace varnwick
