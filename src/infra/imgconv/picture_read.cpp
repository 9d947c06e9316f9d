/*
 * Turns an image source into an 8-bit RGBA picture and, where asked, its EXIF block, ICC profile
 * and 16-bit samples. A source flagged as HEIF is held whole in memory and takes its own path; for
 * the others the first bytes choose the decoder. On that second path the order matters: EXIF is
 * read first because it gives the orientation, then the 8-bit picture is decoded, then the deep
 * samples, whose size must agree with it. Limits and the memory gate travel together into the
 * pixel decoders, and a read failure recorded by the source overrides a picture that seemed to
 * decode.
 */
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

// Enough for every signature and header the choice of decoder looks at.
constexpr std::uint64_t kHeadBytes = 64;

// Looks at the alpha values, not at whether the file has an alpha channel: a picture with every
// alpha at 255 counts as opaque, and an empty one does too.
bool any_transparent(const Picture& p) {
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        if (p.rgba[i] != 255) return true;
    }
    return false;
}

Error unrecognised_error() {
    return Error(ErrorKind::Unsupported, msg("unsupported format (The image format could not be determined)"));
}

Error heif_too_large_error() { return Error(ErrorKind::FileTooLarge, msg("HEIF input exceeds 64 MiB")); }

Result<DecodedImage> read_heif(ImageSource& source, const PictureReadWants& wants, DecodeMemoryGate* gate) {
    if (source.size() > kHeifInputLimit) return heif_too_large_error();
    auto held = hold_bytes(source, 0, source.size(), kHeifInputLimit);
    if (!held) return std::move(held).take_error();
    // A view into `held`, which must stay alive until the profile and the EXIF item have been
    // taken from it.
    const std::span<const std::uint8_t> bytes = held->bytes;
    DecodedImage out;
    DecodeLimits limits = kConvertHeifLimits;
    limits.gate = gate;
    // The HEIF decoder applies the file's own rotation and mirror; an EXIF
    // orientation inside is never applied on top.
    if (wants.deep && heif_primary_bit_depth(bytes) > 8) {
        DecodeLimits deep_limits = limits;
        // Doubling the bytes keeps the pixel count: 8192 × 8192 pixels fill 256 MiB at four bytes
        // each and 512 MiB at eight.
        deep_limits.max_bytes *= 2;  // the same pixels at eight bytes each
        auto deep = heif_decode_deep(bytes, deep_limits);
        if (!deep) return std::move(deep).take_error();
        // The 8-bit picture is made from the deep one, so the file is decoded once; this must come
        // before the move below empties `deep`.
        out.picture = picture_of_deep(*deep);
        out.deep = std::move(*deep);
    } else {
        auto picture = heif_decode_for_preview(bytes, limits);
        if (!picture) return std::move(picture).take_error();
        out.picture = std::move(*picture);
    }
    if (wants.icc) out.icc_profile = heif_icc_profile(bytes);
    if (wants.exif) {
        const std::vector<std::uint8_t> item = heif_exif_item(bytes);
        const auto block = exif_item_tiff_block(item);
        if (!block.empty()) out.exif.emplace(block.begin(), block.end());
    }
    out.has_alpha = any_transparent(out.picture);
    return out;
}

}  // namespace

Result<DecodedImage> read_picture_for_conversion(ImageSource& source, std::string_view extension, bool heif,
                                                 const PictureReadWants& wants, DecodeMemoryGate* gate) {
    if (heif) return read_heif(source, wants, gate);
    DecodeLimits limits = kConvertDecodeLimits;
    limits.gate = gate;
    auto head_held = hold_bytes(source, 0, kHeadBytes, kHeadBytes);
    if (!head_held) return std::move(head_held).take_error();
    const std::span<const std::uint8_t> head = head_held->bytes;
    DecodedImage out;
    const SniffedFormat format = sniff_image_format(head);
    // A TIFF file's EXIF block is the file itself: read only when it is kept.
    std::vector<std::uint8_t> exif;
    if (format != SniffedFormat::Tiff || wants.exif) {
        auto block = read_exif_tiff_block(format, source, kExifBlockLimit);
        // Cancellation ends the read at once. Another EXIF error matters only when the block was
        // asked for; otherwise the picture goes on with an empty block and is treated as upright.
        if (!block && (block.error().is_cancelled() || wants.exif)) return std::move(block).take_error();
        if (block) exif = std::move(*block);
    }
    int orientation = format == SniffedFormat::Tiff ? 1 : exif_orientation(exif).value_or(1);
    // This error stands unless one of the branches below replaces it.
    Result<Picture> picture = unrecognised_error();
    // Two layers: an empty outer value means that no decoder there takes the format and the search
    // goes on, while an inner error means that a decoder tried and failed.
    if (auto decoded = decode_sniffed_picture(format, source, limits, 0, orientation)) {
        if (*decoded) {
            picture = std::move((*decoded)->picture);
        } else {
            picture = std::move(*decoded).take_error();
        }
    } else if (format == SniffedFormat::Heif || format == SniffedFormat::Avif) {
        picture =
            Error(ErrorKind::Unsupported, msg("unsupported format (AVIF and HEIF are read from .heic and .heif files)"));
    } else if (qoi_signature(head)) {
        // QOI is known by its signature. TGA has none at its start, so the extension decides, and
        // only after everything else has declined.
        picture = qoi_decode(source, limits);
    } else if (extension == "tga") {
        picture = decode_bmp_tga(source, limits);
    }
    if (format == SniffedFormat::Tiff) {
        // Float samples are read only here; 16-bit ones here for the
        // outputs that hold them.
        if ((!picture && !picture.error().is_cancelled()) || wants.deep) {
            // A second attempt at a TIFF whose 8-bit decoding failed, or a pass for its deep
            // samples. An empty result without an error leaves the earlier picture, or its error,
            // in place.
            auto deep = tiff_decode_deep(source, limits);
            if (!deep) return std::move(deep).take_error();
            if (*deep && !picture) picture = picture_of_deep(**deep);
            if (*deep && wants.deep) {
                // `picture` holds a value here: either it decoded, or the line above filled it
                // from the deep samples.
                if ((*deep)->width != picture->width || (*deep)->height != picture->height)
                    return Error(ErrorKind::InvalidData, msg("{}: inconsistent image dimensions", "TIFF"));
                out.deep = std::move(**deep);
            }
        }
    }
    // Some decoders take a read that failed for the end of the file and fill
    // the rest: a picture read only in part is no picture.
    if (source.read_failure()) return *source.read_failure();
    if (!picture) return std::move(picture).take_error();
    // Moved out only now, because the orientation had to be read from it first.
    if (wants.exif && !exif.empty()) out.exif = std::move(exif);
    out.picture = orient_picture(std::move(*picture), orientation);
    if (wants.deep && format == SniffedFormat::Png && png_header_bit_depth(head) == 16) {
        // The PNG is decoded a second time from the source, at full depth. The same orientation is
        // applied to both results, so their sides are compared after turning: 4000 × 3000 with
        // orientation 6 is 3000 × 4000 in each.
        auto deep = png_decode_deep(source, limits);
        if (!deep) return std::move(deep).take_error();
        if (source.read_failure()) return *source.read_failure();
        out.deep = orient_deep_picture(std::move(*deep), orientation);
        if (out.deep->width != out.picture.width || out.deep->height != out.picture.height)
            return Error(ErrorKind::InvalidData, msg("{}: inconsistent image dimensions", "PNG"));
    }
    out.has_alpha = any_transparent(out.picture);
    return out;
}

}  // namespace varnwick
