#include "infra/imgconv/picture_read.hpp"

#include "infra/imgconv/heif_deep.hpp"
#include "infra/imgconv/png_deep.hpp"
#include "infra/imgconv/qoi_codec.hpp"
#include "infra/imgconv/tiff_deep.hpp"
#include "infra/preview/decoders.hpp"
#include "infra/preview/exif_reader.hpp"
#include "infra/preview/heif_decode.hpp"
#include "infra/preview/image_headers.hpp"

namespace varnwick {
namespace {

bool any_transparent(const Picture& p) {
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        if (p.rgba[i] != 255) return true;
    }
    return false;
}

Error unrecognised_error() {
    return Error(ErrorKind::Unsupported, "unsupported format (The image format could not be determined)");
}

}  // namespace

Result<DecodedImage> read_picture_for_conversion(std::span<const std::uint8_t> bytes, std::string_view extension,
                                                 bool heif, const PictureReadWants& wants) {
    const bool want_exif = wants.exif;
    const DecodeLimits& limits = kConvertDecodeLimits;
    DecodedImage out;
    if (heif) {
        // The HEIF decoder applies the file's own rotation and mirror; an
        // EXIF orientation inside is never applied on top.
        if (wants.deep && heif_primary_bit_depth(bytes) > 8) {
            auto deep = heif_decode_deep(bytes, limits);
            if (!deep) return std::move(deep).take_error();
            out.picture = picture_of_deep(*deep);
            out.deep = std::move(*deep);
        } else {
            auto picture = heif_decode_for_preview(bytes, limits);
            if (!picture) return std::move(picture).take_error();
            out.picture = std::move(*picture);
        }
        if (wants.icc) out.icc_profile = heif_icc_profile(bytes);
        if (want_exif) {
            const std::vector<std::uint8_t> item = heif_exif_item(bytes);
            const auto block = exif_item_tiff_block(item);
            if (!block.empty()) out.exif.emplace(block.begin(), block.end());
        }
        out.has_alpha = any_transparent(out.picture);
        return out;
    }
    const SniffedFormat format = sniff_image_format(bytes);
    const std::span<const std::uint8_t> exif = exif_tiff_block(format, bytes);
    int orientation = format == SniffedFormat::Tiff ? 1 : exif_orientation(exif).value_or(1);
    Result<Picture> picture = unrecognised_error();
    if (auto decoded = decode_sniffed_picture(format, bytes, limits, 0, orientation)) {
        if (*decoded) {
            picture = std::move((*decoded)->picture);
        } else {
            picture = std::move(*decoded).take_error();
        }
    } else if (format == SniffedFormat::Heif || format == SniffedFormat::Avif) {
        picture =
            Error(ErrorKind::Unsupported, "unsupported format (AVIF and HEIF are read from .heic and .heif files)");
    } else if (qoi_signature(bytes)) {
        picture = qoi_decode(bytes, limits);
    } else if (extension == "tga") {
        picture = decode_bmp_tga(bytes, limits);
    }
    if (format == SniffedFormat::Tiff) {
        // Float samples are read only here; 16-bit ones here for the
        // outputs that hold them.
        if (!picture || wants.deep) {
            auto deep = tiff_decode_deep(bytes, limits);
            if (!deep) return std::move(deep).take_error();
            if (*deep && !picture) picture = picture_of_deep(**deep);
            if (*deep && wants.deep) {
                if ((*deep)->width != picture->width || (*deep)->height != picture->height)
                    return Error(ErrorKind::InvalidData, "TIFF: inconsistent image dimensions");
                out.deep = std::move(**deep);
            }
        }
    }
    if (!picture) return std::move(picture).take_error();
    if (want_exif && !exif.empty()) out.exif.emplace(exif.begin(), exif.end());
    out.picture = orient_picture(std::move(*picture), orientation);
    if (wants.deep && format == SniffedFormat::Png && png_header_bit_depth(bytes) == 16) {
        auto deep = png_decode_deep(bytes, limits);
        if (!deep) return std::move(deep).take_error();
        out.deep = orient_deep_picture(std::move(*deep), orientation);
        if (out.deep->width != out.picture.width || out.deep->height != out.picture.height)
            return Error(ErrorKind::InvalidData, "PNG: inconsistent image dimensions");
    }
    out.has_alpha = any_transparent(out.picture);
    return out;
}

}  // namespace varnwick
