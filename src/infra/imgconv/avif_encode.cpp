// AVIF through libavif at speed 6.
#include <avif/avif.h>

#include <cmath>
#include <string>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

Error avif_error(avifResult r) { return Error(ErrorKind::Other, msg("{} error: {}", "AVIF", Message::outside(avifResultToString(r)))); }

}  // namespace

// The picture goes from RGBA to an 8-bit 4:2:0 image, from there to an encoded buffer in memory,
// and reaches the sink in one write. libavif's objects are plain pointers here, so each return
// after an allocation has to free what exists by then.
Status encode_avif(const Picture& picture, bool alpha, int quality, ImageSink& sink) {
    avifImage* image = avifImageCreate(picture.width, picture.height, 8, AVIF_PIXEL_FORMAT_YUV420);
    if (!image) return Error(ErrorKind::OutOfMemory, msg("{}: cannot allocate the picture", "AVIF"));
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.ignoreAlpha = alpha ? AVIF_FALSE : AVIF_TRUE;
    // The cast is needed because the field is a non-const pointer; the conversion to YUV just
    // reads the pixels.
    rgb.pixels = const_cast<std::uint8_t*>(picture.rgba.data());
    rgb.rowBytes = picture.width * 4;
    avifResult r = avifImageRGBToYUV(image, &rgb);
    if (r != AVIF_RESULT_OK) {
        avifImageDestroy(image);
        return avif_error(r);
    }
    avifEncoder* encoder = avifEncoderCreate();
    if (!encoder) {
        avifImageDestroy(image);
        return Error(ErrorKind::OutOfMemory, msg("{}: cannot allocate the encoder", "AVIF"));
    }
    // This libavif takes quantizers (0 best … 63 worst) rather than a
    // quality: quality 100 is quantizer 0, quality 1 nearly 63.
    const int quantizer = static_cast<int>(std::lround((100.0 - quality) * 63.0 / 100.0));
    encoder->speed = 6;
    // Equal minimum and maximum pin the quantizer: quality 80 gives 20 × 0.63 = 12.6, rounded to
    // 13.
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    avifRWData output = AVIF_DATA_EMPTY;
    r = avifEncoderWrite(encoder, image, &output);
    // The output buffer owns its bytes, so encoder and image can go before the result is looked
    // at.
    avifEncoderDestroy(encoder);
    avifImageDestroy(image);
    if (r != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        return avif_error(r);
    }
    Status s = sink.write({output.data, output.size});
    avifRWDataFree(&output);
    return s;
}

}  // namespace varnwick
