/*
 * Turns picture bytes into an oriented picture together with its source size. decode_preview_image
 * sends the HEIF extensions straight to their decoder. For the rest it sniffs the signature, reads
 * the orientation, and lets decode_sniffed_picture choose the decoder before turning the result.
 */
#include "infra/preview/image_decode.hpp"

#include "infra/preview/decoders.hpp"
#include "infra/preview/exif_reader.hpp"
#include "infra/preview/heif_decode.hpp"
#include "infra/preview/image_headers.hpp"

namespace varnwick {

std::optional<Result<ScaledDecode>> decode_sniffed_picture(SniffedFormat format, ImageSource& source,
                                                           const DecodeLimits& limits, std::uint32_t max_side,
                                                           int& orientation) {
    // Adapts the decoders that return a plain picture. A stored size of 0 tells the caller to use
    // the picture's own size.
    auto whole = [](Result<Picture> picture) -> Result<ScaledDecode> {
        if (!picture) return std::move(picture).take_error();
        return ScaledDecode{std::move(*picture), 0, 0};
    };
    switch (format) {
        case SniffedFormat::Jpeg:
            // The JPEG decoder alone receives max_side, so its picture may be smaller than the
            // stored size it reports.
            return decode_jpeg(source, limits, max_side);
        case SniffedFormat::Png:
            return whole(decode_png(source, limits));
        case SniffedFormat::Gif:
            return whole(decode_gif(source, limits));
        case SniffedFormat::Bmp:
            return whole(decode_bmp_tga(source, limits));
        case SniffedFormat::Tiff:
            // The decoder sets the caller's orientation through this reference, so the value is
            // final only after the call.
            return whole(decode_tiff(source, limits, orientation));
        case SniffedFormat::Webp:
            return whole(decode_webp(source, limits));
        case SniffedFormat::Ico:
            return whole(decode_ico(source, limits));
        case SniffedFormat::Unknown:
        case SniffedFormat::Heif:
        case SniffedFormat::Avif:
            break;
    }
    // No value means that no decoder here handles the format, which differs from a decoder that
    // ran and failed.
    return std::nullopt;
}

Result<DecodedPicture> decode_preview_image(std::string_view extension, std::span<const std::uint8_t> bytes,
                                            std::uint32_t max_side) {
    const DecodeLimits& limits = kPreviewDecodeLimits;
    DecodedPicture out;
    if (extension == "heic" || extension == "heif" || extension == "hif") {
        // This path neither passes on max_side nor applies an orientation.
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
    // This error stands when neither branch below supplies a picture, for example for AVIF bytes.
    Result<Picture> picture = Error(ErrorKind::InvalidData, msg("The image format could not be determined"));
    if (auto decoded = decode_sniffed_picture(format, bytes, limits, max_side, orientation)) {
        // Once a signature is recognised, a failed decode is final; the TGA attempt is reserved
        // for unknown signatures.
        if (!*decoded) return std::move(*decoded).take_error();
        stored_width = (*decoded)->stored_width;
        stored_height = (*decoded)->stored_height;
        picture = std::move((*decoded)->picture);
    } else if (format == SniffedFormat::Unknown && extension == "tga") {
        picture = decode_bmp_tga(bytes, limits);
    }
    if (!picture) return std::move(picture).take_error();
    if (stored_width == 0) {
        stored_width = picture->width;
        stored_height = picture->height;
    }
    // EXIF orientations 5 to 8 swap the sides: a stored 4000 x 3000 with orientation 6 is reported
    // as 3000 x 4000.
    const bool turned = orientation >= 5;
    out.source_width = turned ? stored_height : stored_width;
    out.source_height = turned ? stored_width : stored_height;
    out.picture = orient_picture(std::move(*picture), orientation);
    return out;
}

}  // namespace varnwick
