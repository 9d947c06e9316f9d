// BMP and TGA (run-length compressed) through stb_image_write.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

struct StbTarget {
    ImageSink* sink;
    Status status;
};

// stb_image_write gives its callback no way to report a failure, so the first failed write is kept
// in the target and later chunks are dropped.
void write_to_sink(void* context, void* data, int size) {
    auto* t = static_cast<StbTarget*>(context);
    if (t->status) t->status = t->sink->write({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
}

template <class Writer>
Status encode_stb(const Picture& picture, bool alpha, ImageSink& sink, Writer writer) {
    // The writers take int sizes and a row needs up to 4 bytes per pixel: at the width limit of
    // 536870911 it takes 2147483644 bytes, which still fits an int.
    if (picture.width > 0x7fffffffu / 4 || picture.height > 0x7fffffffu)
        return Error(ErrorKind::InvalidInput, msg("Image size exceeds limit"));
    StbTarget target{&sink, {}};
    // Stays empty with alpha, where the RGBA pixels are passed on without a copy.
    std::vector<std::uint8_t> rgb = alpha ? std::vector<std::uint8_t>{} : rgb_rows_of(picture);
    const int ok = writer(write_to_sink, &target, static_cast<int>(picture.width), static_cast<int>(picture.height),
                          alpha ? 4 : 3, alpha ? static_cast<const void*>(picture.rgba.data()) : rgb.data());
    // The sink's error is looked at first, because the writer's return value does not tell that
    // the sink failed.
    if (!target.status) return target.status;
    if (!ok) return Error(ErrorKind::Other, msg("Cannot encode the picture"));
    return {};
}

}  // namespace

Status encode_bmp(const Picture& picture, bool alpha, ImageSink& sink) {
    return encode_stb(picture, alpha, sink, stbi_write_bmp_to_func);
}

Status encode_tga(const Picture& picture, bool alpha, ImageSink& sink) {
    // stb_image_write compresses TGA with run lengths unless told otherwise.
    return encode_stb(picture, alpha, sink, stbi_write_tga_to_func);
}

}  // namespace varnwick
