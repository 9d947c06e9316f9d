// GIF through giflib: one frame, colours reduced to 255 by giflib's median
// cut, and the 256th entry for transparent pixels when there are any.
#include <gif_lib.h>

#include <string>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

// Carries the sink through giflib's user pointer and keeps its first error, as the callback can
// report no more than a byte count.
struct GifTarget {
    ImageSink* sink;
    Status status;
};

int write_to_sink(GifFileType* gif, const GifByteType* data, int size) {
    auto* t = static_cast<GifTarget*>(gif->UserData);
    // After a failed write nothing more is sent; returning 0 makes giflib see a short write and
    // report an error of its own.
    if (t->status) t->status = t->sink->write({data, static_cast<std::size_t>(size)});
    return t->status ? size : 0;
}

Error gif_error(int code) {
    const char* text = GifErrorString(code);
    if (!text) return Error(ErrorKind::Other, msg("{}: cannot encode", "GIF"));
    return Error(ErrorKind::Other, msg("{} error: {}", "GIF", Message::outside(text)));
}

}  // namespace

Status encode_gif(const Picture& picture, ImageSink& sink) {
    // GIF stores width and height in 16 bits.
    if (picture.width > 65535 || picture.height > 65535) return Error(ErrorKind::InvalidInput, msg("{}: picture too large", "GIF"));
    const std::size_t count = std::size_t{picture.width} * picture.height;
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    bool transparent = false;
    for (std::size_t i = 0; i < count; ++i) {
        red[i] = picture.rgba[i * 4];
        green[i] = picture.rgba[i * 4 + 1];
        blue[i] = picture.rgba[i * 4 + 2];
        // GIF has no partial transparency, so alpha splits at the middle: 127 becomes transparent,
        // 128 opaque.
        transparent = transparent || picture.rgba[i * 4 + 3] < 128;
    }
    // Asking for 255 colours keeps the quantizer off index 255, which is then free to mark
    // transparent pixels; its palette entry stays black from the zero initialisation.
    int colours = 255;
    GifColorType palette[256] = {};
    if (GifQuantizeBuffer(picture.width, picture.height, &colours, red.data(), green.data(), blue.data(),
                          indices.data(), palette) == GIF_ERROR)
        return Error(ErrorKind::Other, msg("GIF: cannot reduce the colours"));
    if (transparent) {
        // Has to follow the quantizer, which fills the indices.
        for (std::size_t i = 0; i < count; ++i) {
            if (picture.rgba[i * 4 + 3] < 128) indices[i] = 255;
        }
    }
    GifTarget target{&sink, {}};
    int error = 0;
    GifFileType* gif = EGifOpen(&target, write_to_sink, &error);
    if (!gif) return gif_error(error);
    ColorMapObject* map = GifMakeMapObject(256, palette);
    // Takes the error code as an argument because closing frees `gif`, and `gif->Error` could not
    // be read afterwards. The sink's own error wins over giflib's, which would merely say that a
    // write failed.
    auto fail = [&](int code) -> Status {
        GifFreeMapObject(map);
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
        if (!target.status) return target.status;
        return gif_error(code);
    };
    // Graphic control extensions belong to GIF89a; the version must be set before the screen
    // descriptor, which writes the header.
    EGifSetGifVersion(gif, true);
    const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
    if (EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_ERROR) return fail(gif->Error);
    if (transparent) {
        const GifByteType control[4] = {0x01, 0, 0, 255};  // transparent index 255, delay 0
        if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_ERROR) return fail(gif->Error);
    }
    if (EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR) return fail(gif->Error);
    for (int y = 0; y < h; ++y) {
        if (EGifPutLine(gif, indices.data() + std::size_t(y) * picture.width, w) == GIF_ERROR) return fail(gif->Error);
    }
    GifFreeMapObject(map);
    // Closing writes the trailer, so the sink can still fail here.
    if (EGifCloseFile(gif, &error) == GIF_ERROR) {
        if (!target.status) return target.status;
        return gif_error(error);
    }
    return target.status;
}

}  // namespace varnwick
