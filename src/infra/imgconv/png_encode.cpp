// PNG through libpng, with adaptive row filters and the kept metadata.
#include <csetjmp>
#include <string>

#include <png.h>
#include <zlib.h>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

// Reached through libpng's I/O pointer and its error pointer alike, so a sink failure and a
// library error end up side by side.
struct PngTarget {
    ImageSink* sink;
    Status status;
    std::string message;
};

// A failed write does not jump. The first error is kept, later bytes are dropped, and encode_png
// returns the status at the end.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* t = static_cast<PngTarget*>(png_get_io_ptr(png));
    if (t->status) t->status = t->sink->write({data, length});
}
// Given explicitly, since libpng's default flush would treat the I/O pointer as a C stream.
void flush_nothing(png_structp) {}

// Must not return to libpng. The text is copied before the jump.
void on_error(png_structp png, png_const_charp message) {
    auto* t = static_cast<PngTarget*>(png_get_error_ptr(png));
    t->message = message ? message : "PNG encoding failed";
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// PNG keeps 16-bit samples big-endian.
std::vector<std::uint8_t> png_deep_rows(const DeepPicture& deep, bool alpha) {
    const std::size_t channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> out(std::size_t{deep.width} * deep.height * channels * 2);
    std::size_t o = 0;
    for (std::size_t i = 0; i < deep.rgba.size(); i += 4) {
        for (std::size_t c = 0; c < channels; ++c) {
            // Shifts give the high byte first on any machine: 0x1234 becomes 0x12, 0x34. Without
            // alpha the fourth sample is skipped.
            out[o++] = static_cast<std::uint8_t>(deep.rgba[i + c] >> 8);
            out[o++] = static_cast<std::uint8_t>(deep.rgba[i + c]);
        }
    }
    return out;
}

}  // namespace

Status encode_png(const Picture& picture, const DeepPicture* deep, bool alpha, int level, const EmbeddedMetadata& meta,
                  ImageSink& sink) {
    PngTarget target{&sink, {}, {}};
    // Everything the jump can skip is made before it.
    std::vector<std::uint8_t> samples;
    // Only 8-bit RGBA is written straight from the picture; the other layouts go through
    // `samples`, which must live until the image is written.
    const std::uint8_t* pixels = picture.rgba.data();
    if (deep) {
        samples = png_deep_rows(*deep, alpha);
        pixels = samples.data();
    } else if (!alpha) {
        samples = rgb_rows_of(picture);
        pixels = samples.data();
    }
    std::vector<png_bytep> rows(picture.height);
    // A row of 100 pixels in 16-bit RGB is 100 × 3 × 2 = 600 bytes. Width and height come from
    // `picture` even for deep samples, so `deep` must have the same size.
    const std::size_t stride = std::size_t{picture.width} * (alpha ? 4 : 3) * (deep ? 2 : 1);
    for (std::uint32_t y = 0; y < picture.height; ++y) rows[y] = const_cast<png_bytep>(pixels + y * stride);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_error, on_warning);
    if (!png) return Error(ErrorKind::OutOfMemory, msg("{}: cannot allocate the encoder", "PNG"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return Error(ErrorKind::OutOfMemory, msg("{}: cannot allocate the encoder", "PNG"));
    }
    // Errors in the calls below land here. A sink error, if there is one, is returned in
    // preference to the library's message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (!target.status) return target.status;
        return Error(ErrorKind::InvalidData, target.message);
    }
    png_set_write_fn(png, &target, write_bytes, flush_nothing);
    // 0 is the fastest, 2 the smallest, and any other level uses zlib's default.
    png_set_compression_level(png, level == 0 ? Z_BEST_SPEED : level == 2 ? Z_BEST_COMPRESSION : Z_DEFAULT_COMPRESSION);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, picture.width, picture.height, deep ? 16 : 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // Both metadata chunks must be set before png_write_info, which writes them out.
    if (!meta.icc_profile.empty()) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, meta.icc_profile.data(),
                     static_cast<png_uint_32>(meta.icc_profile.size()));
    }
    if (!meta.exif.empty()) {
        // Passed as it is, without the identifier that JPEG puts in front of the block.
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(meta.exif.size()), const_cast<png_bytep>(meta.exif.data()));
    }
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return target.status;
}

}  // namespace varnwick
