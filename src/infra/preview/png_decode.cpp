// PNG through libpng's simplified interface: every colour type and depth
// comes out as 8-bit RGBA.
#include <png.h>

#include <string>

#include "infra/preview/decoders.hpp"

namespace varnwick {

Result<Picture> decode_png(ImageBytes bytes, const DecodeLimits& limits) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    auto failed = [&image]() {
        std::string message = image.message[0] ? image.message : "PNG decoding failed";
        png_image_free(&image);
        return Error(ErrorKind::InvalidData, message);
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return failed();
    if (Status s = check_decode_limits(image.width, image.height, limits); !s) {
        png_image_free(&image);
        return std::move(s).take_error();
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture = Picture::blank(image.width, image.height);
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return failed();
    png_image_free(&image);
    return picture;
}

}  // namespace varnwick
