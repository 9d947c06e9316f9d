// WebP through libwebp; an animation shows its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>

#include "domain/byte_fields.hpp"
#include "infra/preview/decoders.hpp"

namespace varnwick {
namespace {

Error webp_error(Message what) { return Error(ErrorKind::InvalidData, std::move(what)); }

// The animation decoder composes each frame onto the full canvas, so the limits and the picture
// use the canvas size and not that of the first frame's rectangle.
Result<Picture> first_animation_frame(ImageBytes bytes, const DecodeLimits& limits) {
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return webp_error(msg("WebP decoder version mismatch"));
    // MODE_RGBA yields straight alpha; the premultiplied variant is a separate mode.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return webp_error(msg("Invalid WebP animation"));
    WebPAnimInfo info;
    // Starts out as the error, so a step that fails below simply falls through to the one place
    // where the decoder is deleted.
    Result<Picture> result = webp_error(msg("Invalid WebP animation"));
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        if (Status s = check_decode_limits(info.canvas_width, info.canvas_height, limits); !s) {
            result = std::move(s).take_error();
        } else {
            std::uint8_t* frame = nullptr;
            int timestamp = 0;
            if (WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame) {
                Picture picture = Picture::blank(info.canvas_width, info.canvas_height);
                // The frame buffer belongs to the decoder, so its pixels must be copied before
                // WebPAnimDecoderDelete.
                std::memcpy(picture.rgba.data(), frame, picture.rgba.size());
                result = std::move(picture);
            }
        }
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

}  // namespace

namespace {

Result<Picture> decode_webp_bytes(ImageBytes bytes, const DecodeLimits& limits) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return webp_error(msg("Invalid WebP header"));
    // The plain decoding call below handles still pictures only, so animations branch off here and
    // check their limits against the canvas themselves.
    if (features.has_animation) return first_animation_frame(bytes, limits);
    if (Status s = check_decode_limits(static_cast<std::uint32_t>(features.width),
                                       static_cast<std::uint32_t>(features.height), limits);
        !s)
        return std::move(s).take_error();
    Picture picture =
        Picture::blank(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
    // Decodes straight into the picture, without a second buffer. The stride is four bytes per
    // pixel, 400 for a width of 100, and the library fails if the given size is too small for the
    // rows.
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.rgba.data(), picture.rgba.size(),
                            static_cast<int>(picture.width * 4)))
        return webp_error(msg("Cannot decode the WebP picture"));
    return picture;
}

}  // namespace

Result<Picture> decode_webp(ImageSource& source, const DecodeLimits& limits) {
    if (auto bytes = source.in_memory()) return decode_webp_bytes(*bytes, limits);
    // The library decodes from memory: the file is read as far as its RIFF
    // header says the picture reaches, and no further.
    std::uint8_t header[12] = {};
    auto got = source.read_at(0, header);
    if (!got) return std::move(got).take_error();
    // A source shorter than the 12 header bytes cannot hold a WebP file, and its length field
    // might not have been filled.
    if (*got < sizeof header) return webp_error(msg("Invalid WebP header"));
    // The RIFF size, little-endian at offset 4, leaves out the first 8 bytes: a field of 1000
    // means 1008 bytes in all. Widening to 64 bits before the addition keeps a field near the
    // 32-bit maximum from wrapping to a tiny length.
    const std::uint64_t length = std::uint64_t{load_le32(std::span<const std::uint8_t>(header), 4)} + 8;
    auto held = hold_bytes(source, 0, length, limits.max_bytes);
    if (!held) return std::move(held).take_error();
    // held stays in scope until decoding is over, as the decoder works on its bytes.
    return decode_webp_bytes(held->bytes, limits);
}

}  // namespace varnwick
