#include "infra/preview/image_decode.hpp"

#include "infra/preview/decoders.hpp"
#include "infra/preview/exif_reader.hpp"
#include "infra/preview/heif_decode.hpp"
#include "infra/preview/image_headers.hpp"

namespace varnwick {

Result<DecodedPicture> decode_preview_image(std::string_view extension, std::span<const std::uint8_t> bytes,
                                            std::uint32_t max_side) {
    const DecodeLimits& limits = kPreviewDecodeLimits;
    DecodedPicture out;
    if (extension == "heic" || extension == "heif" || extension == "hif") {
        auto picture = heif_decode_for_preview(bytes, limits);
        if (!picture) return std::move(picture).take_error();
        out.source_width = picture->width;
        out.source_height = picture->height;
        out.picture = std::move(*picture);
        return out;
    }
    const SniffedFormat format = sniff_image_format(bytes);
    // The orientation is read first; a block that cannot be read is ignored.
    // (TIFF reports its own through the decoder.)
    int orientation = format == SniffedFormat::Tiff ? 1 : exif_orientation(exif_tiff_block(format, bytes)).value_or(1);
    std::uint32_t stored_width = 0, stored_height = 0;
    Result<Picture> picture = Error(ErrorKind::InvalidData, "The image format could not be determined");
    switch (format) {
        case SniffedFormat::Jpeg: {
            auto scaled = decode_jpeg(bytes, limits, max_side);
            if (!scaled) return std::move(scaled).take_error();
            stored_width = scaled->stored_width;
            stored_height = scaled->stored_height;
            picture = std::move(scaled->picture);
            break;
        }
        case SniffedFormat::Png:
            picture = decode_png(bytes, limits);
            break;
        case SniffedFormat::Gif:
            picture = decode_gif(bytes, limits);
            break;
        case SniffedFormat::Bmp:
            picture = decode_bmp_tga(bytes, limits);
            break;
        case SniffedFormat::Tiff:
            picture = decode_tiff(bytes, limits, orientation);
            break;
        case SniffedFormat::Webp:
            picture = decode_webp(bytes, limits);
            break;
        case SniffedFormat::Ico:
            picture = decode_ico(bytes, limits);
            break;
        case SniffedFormat::Unknown:
            if (extension == "tga") picture = decode_bmp_tga(bytes, limits);
            break;
        case SniffedFormat::Heif:
        case SniffedFormat::Avif:
            break;
    }
    if (!picture) return std::move(picture).take_error();
    if (stored_width == 0) {
        stored_width = picture->width;
        stored_height = picture->height;
    }
    const bool turned = orientation >= 5;
    out.source_width = turned ? stored_height : stored_width;
    out.source_height = turned ? stored_width : stored_height;
    out.picture = orient_picture(std::move(*picture), orientation);
    return out;
}

}  // namespace varnwick
