/*
 * Decodes AVIF and camera raw bytes into RGBA pictures scaled down to a requested side.
 * host_decode_for_preview checks the input size and side, then picks a path by extension. Both
 * paths test the frame against the same limits and end in scaled, which keeps the frame size
 * beside the reduced picture. avif_exif_item shares the AVIF parse step but decodes no pixels.
 * Library handles and LibRaw's images sit in unique_ptrs with their own deleters, so an early
 * return still frees them.
 */
#include "infra/preview/host_decode.hpp"

#include <avif/avif.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "infra/preview/decoders.hpp"
#include "infra/preview/heif_items.hpp"

namespace varnwick {
namespace {

constexpr std::uint64_t kInputLimit = 67'108'864;
constexpr std::uint32_t kSideLimit = 4096;
constexpr std::uint32_t kFrameSideLimit = 16384;
constexpr std::uint64_t kFramePixelLimit = 67'108'864;

Error exceeds_limits(ErrorKind kind) { return Error(kind, msg("Image exceeds preview limits")); }

// The sides are tested before the product, so width * height is at most 16384 * 16384 and cannot
// overflow. A 16384 x 4096 frame has exactly 67,108,864 pixels and passes; 16384 x 4097 does not.
bool frame_fits(std::uint64_t width, std::uint64_t height) {
    return width >= 1 && height >= 1 && width <= kFrameSideLimit && height <= kFrameSideLimit &&
           width * height <= kFramePixelLimit;
}

// One downscale of the whole frame to the target size.
HostDecoded scaled(const Picture& frame, std::uint32_t frame_width, std::uint32_t frame_height,
                   std::uint32_t max_side) {
    // The target comes from the frame size, not from the picture, because the JPEG path may hand
    // over a picture that is already reduced.
    const PictureSize target = host_target_size(frame_width, frame_height, max_side);
    HostDecoded out;
    out.frame_width = frame_width;
    out.frame_height = frame_height;
    // The minimum keeps a picture that is already smaller than the target from being enlarged.
    out.picture = reduce_picture(frame, std::min(target.width, frame.width), std::min(target.height, frame.height));
    return out;
}

struct AvifDecoderFree {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};
using AvifDecoder = std::unique_ptr<avifDecoder, AvifDecoderFree>;

// The diagnostic text lives inside the decoder, so the decoder must still be alive here; the text
// is copied into the string before the caller releases it.
Error avif_error(avifResult result, const avifDecoder* decoder) {
    std::string text = avifResultToString(result);
    if (decoder && decoder->diag.error[0]) text += std::string(": ") + decoder->diag.error;
    return Error(ErrorKind::InvalidData, text);
}

// libavif reads from the given memory without copying it, so the bytes must outlive the returned
// decoder. On success the image size and metadata are known, but no pixels are decoded yet.
Result<AvifDecoder> avif_parse(std::span<const std::uint8_t> bytes) {
    AvifDecoder decoder(avifDecoderCreate());
    if (!decoder) return Error(ErrorKind::OutOfMemory, msg("Cannot create an AVIF decoder"));
    decoder->maxThreads = 1;
    // This limit counts pixels, not bytes, and the value fits in 32 bits.
    decoder->imageSizeLimit = static_cast<std::uint32_t>(kFramePixelLimit);
    decoder->imageDimensionLimit = kFrameSideLimit;
    avifResult r = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size());
    if (r == AVIF_RESULT_OK) r = avifDecoderParse(decoder.get());
    if (r != AVIF_RESULT_OK) return avif_error(r, decoder.get());
    return decoder;
}

Result<HostDecoded> decode_avif(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    // The decoder refuses an oversized picture while parsing, in words of
    // its own; the size is read first so that the refusal is ours.
    if (auto canvas = heif_primary_canvas(bytes); canvas && !frame_fits(canvas->width, canvas->height))
        return exceeds_limits(ErrorKind::InvalidData);
    auto decoder = avif_parse(bytes);
    if (!decoder) return std::move(decoder).take_error();
    avifDecoder* d = decoder->get();
    // The size read from the container may be absent, so the parsed size is checked too, before
    // the frame is allocated.
    if (!frame_fits(d->image->width, d->image->height)) return exceeds_limits(ErrorKind::InvalidData);
    // A single call decodes the first image, so an animated file is shown by its first frame.
    avifResult r = avifDecoderNextImage(d);
    if (r != AVIF_RESULT_OK) return avif_error(r, d);
    Picture frame = Picture::blank(d->image->width, d->image->height);
    avifRGBImage rgb;
    // The defaults must be set before the fields below, which they would otherwise overwrite. They
    // take the depth from the image, so a 10-bit picture needs the explicit 8 to match the frame's
    // one byte per channel.
    avifRGBImageSetDefaults(&rgb, d->image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    // The conversion writes straight into the frame's own buffer, whose rows are width * 4 bytes
    // with no padding.
    rgb.pixels = frame.rgba.data();
    rgb.rowBytes = frame.width * 4;
    r = avifImageYUVToRGB(d->image, &rgb);
    if (r != AVIF_RESULT_OK) return avif_error(r, d);
    return scaled(frame, frame.width, frame.height, max_side);
}

struct RawFree {
    void operator()(libraw_data_t* r) const { libraw_close(r); }
};
struct ProcessedFree {
    void operator()(libraw_processed_image_t* p) const { libraw_dcraw_clear_mem(p); }
};

Error raw_error(int code) { return Error(ErrorKind::InvalidData, libraw_strerror(code)); }

// 8-bit RGB or grey rows from LibRaw, as RGBA.
Result<Picture> bitmap_picture(const libraw_processed_image_t& p) {
    if (p.width == 0 || p.height == 0) return exceeds_limits(ErrorKind::InvalidData);
    if (p.bits != 8 || (p.colors != 3 && p.colors != 1)) return raw_error(LIBRAW_UNSUPPORTED_THUMBNAIL);
    // Widening the first factor makes the whole product 64-bit on a 64-bit host. Rows are taken as
    // unpadded: 160 x 120 in RGB needs 57,600 bytes.
    const std::size_t needed = std::size_t{p.width} * p.height * p.colors;
    if (p.data_size < needed) return raw_error(LIBRAW_DATA_ERROR);
    Picture picture = Picture::blank(p.width, p.height);
    const std::uint8_t* in = p.data;
    std::uint8_t* out = picture.rgba.data();
    // The input moves on by 3 bytes or 1 while the output moves by 4; a grey value is repeated in
    // all three colour channels.
    for (std::size_t i = 0; i < std::size_t{p.width} * p.height; ++i, out += 4, in += p.colors) {
        out[0] = in[0];
        out[1] = in[p.colors == 3 ? 1 : 0];
        out[2] = in[p.colors == 3 ? 2 : 0];
        out[3] = 255;
    }
    return picture;
}

Result<HostDecoded> decode_raw(std::span<const std::uint8_t> bytes, std::uint32_t max_side) {
    std::unique_ptr<libraw_data_t, RawFree> raw(libraw_init(0));
    if (!raw) return Error(ErrorKind::OutOfMemory, msg("Cannot create a raw decoder"));
    // LibRaw keeps reading from this buffer in the later unpack calls, so the bytes must stay
    // valid until the handle is closed.
    int code = libraw_open_buffer(raw.get(), const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    if (code != LIBRAW_SUCCESS) return raw_error(code);
    // The preview the camera embedded, when there is one.
    if (libraw_unpack_thumb(raw.get()) == LIBRAW_SUCCESS) {
        int errc = 0;
        std::unique_ptr<libraw_processed_image_t, ProcessedFree> thumb(libraw_dcraw_make_mem_thumb(raw.get(), &errc));
        if (thumb && thumb->type == LIBRAW_IMAGE_JPEG) {
            const std::span<const std::uint8_t> jpeg(thumb->data, thumb->data_size);
            // The byte limit is the pixel limit times four, one byte for each RGBA channel.
            auto decoded = decode_jpeg(jpeg, DecodeLimits{kFrameSideLimit, kFrameSideLimit, kFramePixelLimit * 4},
                                       std::min(max_side, kSideLimit));
            if (decoded) {
                // A preview that fails to decode falls through to the raw development below, but
                // one that decodes with an oversized frame ends the whole decode.
                if (!frame_fits(decoded->stored_width, decoded->stored_height))
                    return exceeds_limits(ErrorKind::InvalidData);
                // The JPEG's stored size is passed on, since the decoded picture may already be
                // smaller than its frame.
                return scaled(decoded->picture, decoded->stored_width, decoded->stored_height, max_side);
            }
        } else if (thumb && thumb->type == LIBRAW_IMAGE_BITMAP) {
            // An unsupported or oversized bitmap is no error here: the code goes on to develop the
            // raw data.
            auto picture = bitmap_picture(*thumb);
            if (picture && frame_fits(picture->width, picture->height))
                return scaled(*picture, picture->width, picture->height, max_side);
        }
    }
    // No usable preview: develop the raw data at half size.
    if (!frame_fits(raw->sizes.width, raw->sizes.height)) return exceeds_limits(ErrorKind::InvalidData);
    // Both parameters must be set before processing. Half size roughly halves each side, so a 6000
    // x 4000 raw gives about 3000 x 2000, and that developed size is what is reported as the
    // frame. Eight bits per sample is the one depth bitmap_picture accepts.
    raw->params.half_size = 1;
    raw->params.output_bps = 8;
    if ((code = libraw_unpack(raw.get())) != LIBRAW_SUCCESS) return raw_error(code);
    if ((code = libraw_dcraw_process(raw.get())) != LIBRAW_SUCCESS) return raw_error(code);
    int errc = 0;
    std::unique_ptr<libraw_processed_image_t, ProcessedFree> image(libraw_dcraw_make_mem_image(raw.get(), &errc));
    if (!image) return raw_error(errc);
    auto picture = bitmap_picture(*image);
    if (!picture) return std::move(picture).take_error();
    return scaled(*picture, picture->width, picture->height, max_side);
}

}  // namespace

// With 6000 x 4000 and a side of 1500 the result is 1500 x 1000. The side never exceeds the longer
// one, so nothing is enlarged. For 10000 x 3 and a side of 1000 the height would divide down to 0
// and is raised to 1. The products are 64-bit to avoid overflow.
PictureSize host_target_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    const std::uint32_t longer = std::max(width, height);
    // Guards the divisions below against a zero divisor.
    if (longer == 0) return {width, height};
    const std::uint32_t side = std::min(max_side, longer);
    return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{width} * side / longer)),
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::uint64_t{height} * side / longer))};
}

Result<HostDecoded> host_decode_for_preview(std::string_view extension, std::span<const std::uint8_t> bytes,
                                            std::uint32_t max_side) {
    // Bad arguments are reported as InvalidInput, whereas an oversized frame found later is
    // InvalidData.
    if (bytes.size() > kInputLimit || max_side == 0 || max_side > kSideLimit)
        return exceeds_limits(ErrorKind::InvalidInput);
    // The comparison is exact, so the extension must arrive in lower case and without a dot; any
    // other extension goes to LibRaw.
    if (extension == "avif") return decode_avif(bytes, max_side);
    return decode_raw(bytes, max_side);
}

std::vector<std::uint8_t> avif_exif_item(std::span<const std::uint8_t> bytes) {
    auto decoder = avif_parse(bytes);
    if (!decoder) return {};
    const avifRWData& exif = (*decoder)->image->exif;
    if (!exif.data || exif.size == 0) return {};
    // The EXIF buffer belongs to the decoder, which is destroyed on return, so the bytes are
    // copied out.
    return std::vector<std::uint8_t>(exif.data, exif.data + exif.size);
}

}  // namespace varnwick
