// WebP through libwebp; an animation shows its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>

#include "infra/preview/decoders.hpp"

namespace varnwick {
namespace {

Error webp_error(const char* what) { return Error(ErrorKind::InvalidData, what); }

Result<Picture> first_animation_frame(ImageBytes bytes, const DecodeLimits& limits) {
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return webp_error("WebP decoder version mismatch");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return webp_error("Invalid WebP animation");
    WebPAnimInfo info;
    Result<Picture> result = webp_error("Invalid WebP animation");
    if (WebPAnimDecoderGetInfo(decoder, &info)) {
        if (Status s = check_decode_limits(info.canvas_width, info.canvas_height, limits); !s) {
            result = std::move(s).take_error();
        } else {
            std::uint8_t* frame = nullptr;
            int timestamp = 0;
            if (WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame) {
                Picture picture = Picture::blank(info.canvas_width, info.canvas_height);
                std::memcpy(picture.rgba.data(), frame, picture.rgba.size());
                result = std::move(picture);
            }
        }
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

}  // namespace

Result<Picture> decode_webp(ImageBytes bytes, const DecodeLimits& limits) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return webp_error("Invalid WebP header");
    if (features.has_animation) return first_animation_frame(bytes, limits);
    if (Status s = check_decode_limits(static_cast<std::uint32_t>(features.width),
                                       static_cast<std::uint32_t>(features.height), limits);
        !s)
        return std::move(s).take_error();
    Picture picture =
        Picture::blank(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), picture.rgba.data(), picture.rgba.size(),
                            static_cast<int>(picture.width * 4)))
        return webp_error("Cannot decode the WebP picture");
    return picture;
}

}  // namespace varnwick
