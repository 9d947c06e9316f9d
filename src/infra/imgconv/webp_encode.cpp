// WebP through libwebp: the lossy encoder as the default preset sets it up,
// and the lossless one.
#include <webp/encode.h>

#include "domain/message.hpp"
#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

// Gives libwebp's own constant name. A code not listed here reads as VP8_ENC_ERROR_LAST.
std::string_view status_name(int status) {
    switch (status) {
        case VP8_ENC_OK: return "VP8_ENC_OK";
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "VP8_ENC_ERROR_OUT_OF_MEMORY";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "VP8_ENC_ERROR_NULL_PARAMETER";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "VP8_ENC_ERROR_INVALID_CONFIGURATION";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "VP8_ENC_ERROR_BAD_DIMENSION";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "VP8_ENC_ERROR_PARTITION0_OVERFLOW";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "VP8_ENC_ERROR_PARTITION_OVERFLOW";
        case VP8_ENC_ERROR_BAD_WRITE: return "VP8_ENC_ERROR_BAD_WRITE";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "VP8_ENC_ERROR_FILE_TOO_BIG";
        case VP8_ENC_ERROR_USER_ABORT: return "VP8_ENC_ERROR_USER_ABORT";
        default: return "VP8_ENC_ERROR_LAST";
    }
}

// The common path of both encoders: import the pixels, encode into memory, then pass the result to
// the sink. The picture and the memory writer hold C allocations, so each return after they are
// filled has to free them by hand.
Status encode_with(const Picture& picture, const WebPConfig& config, bool alpha, ImageSink& sink) {
    // Settings out of range stop here, before anything is allocated, such as a lossy quality
    // outside 0 to 100.
    if (!WebPValidateConfig(&config)) return Error(ErrorKind::InvalidInput, imgconv_webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return Error(ErrorKind::Other, imgconv_webp_error_text(VP8_ENC_ERROR_NULL_PARAMETER));
    // Set before the import, which chooses by it between ARGB and YUV storage. Lossless coding
    // works on ARGB.
    pic.use_argb = 1;
    pic.width = static_cast<int>(picture.width);
    pic.height = static_cast<int>(picture.height);
    int imported = 0;
    std::vector<std::uint8_t> rgb;
    if (alpha) {
        imported = WebPPictureImportRGBA(&pic, picture.rgba.data(), static_cast<int>(picture.width * 4));
    } else {
        rgb = rgb_rows_of(picture);
        imported = WebPPictureImportRGB(&pic, rgb.data(), static_cast<int>(picture.width * 3));
    }
    if (!imported) {
        // If the import failed without setting a code, the message would name VP8_ENC_OK, so lack
        // of memory is reported instead.
        const int code = pic.error_code != VP8_ENC_OK ? pic.error_code : VP8_ENC_ERROR_OUT_OF_MEMORY;
        WebPPictureFree(&pic);
        return Error(ErrorKind::Other, imgconv_webp_error_text(code));
    }
    // The output is gathered in memory, so the sink gets one write of the complete file and none
    // when encoding fails.
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &pic);
    const int code = pic.error_code;
    WebPPictureFree(&pic);
    Status status;
    if (!ok) {
        status = Error(ErrorKind::Other, imgconv_webp_error_text(code));
    } else {
        status = sink.write({writer.mem, writer.size});
    }
    // Only after the sink's write, which reads from this memory.
    WebPMemoryWriterClear(&writer);
    return status;
}

}  // namespace

Message imgconv_webp_error_text(int status) { return msg("WebP error: {}", status_name(status)); }

Status encode_webp_lossy(const Picture& picture, int quality, ImageSink& sink) {
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f))
        return Error(ErrorKind::Other, imgconv_webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    // Replaces the 75 the preset was loaded with.
    config.quality = static_cast<float>(quality);
    config.lossless = 0;
    // Compresses the alpha plane without loss. Alpha is passed on in each lossy encode.
    config.alpha_compression = 1;
    return encode_with(picture, config, true, sink);
}

Status encode_webp_lossless(const Picture& picture, bool alpha, ImageSink& sink) {
    WebPConfig config;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f))
        return Error(ErrorKind::Other, imgconv_webp_error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    // The preset's 75 stays as the quality, which in lossless mode sets the compression effort and
    // not the fidelity.
    config.lossless = 1;
    // Lets libwebp change the colour under fully transparent pixels, which packs better but does
    // not keep those hidden values.
    config.exact = 0;
    return encode_with(picture, config, alpha, sink);
}

}  // namespace varnwick
