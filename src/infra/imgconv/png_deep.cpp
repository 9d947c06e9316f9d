/*
 * Decodes a PNG through libpng into 16-bit RGBA and turns such pictures by EXIF orientation. The
 * size is taken from the header and checked against the limits first; the buffers are then
 * allocated from it, and libpng must report the same size before it writes a row. One
 * DeepPngSource serves both the read and the error callbacks, so the reason for a stop survives
 * the jump out of the library. Every library error during the row decode lands in read_deep_rows,
 * which returns false, and its caller frees the decoder and builds the error.
 */
#include "infra/imgconv/png_deep.hpp"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace varnwick {
namespace {

// Why this code stopped the library (its errors carry only a C string, and
// nothing with a destructor may live across its jump).
enum class DeepPngStop : std::uint8_t { None, ReadFailed, Truncated, Dimensions, RowLayout };

// Registered with libpng twice, as read pointer and as error pointer, so it must outlive the
// decoder.
struct DeepPngSource {
    SourceReader reader;
    std::string message;  // the library's own words
    DeepPngStop stop = DeepPngStop::None;
};

// The reason is stored before png_error is called, because that call does not return. The text
// "stopped" goes no further: deep_png_error keeps a message only when no reason is set.
[[noreturn]] void deep_png_stop(png_structp png, DeepPngStop why) {
    static_cast<DeepPngSource*>(png_get_error_ptr(png))->stop = why;
    png_error(png, "stopped");
}

void deep_png_read(png_structp png, png_bytep out, png_size_t n) {
    auto* s = static_cast<DeepPngSource*>(png_get_io_ptr(png));
    // libpng expects the full `n` bytes or no return at all, so a short read has to stop the
    // decode.
    if (s->reader.read({out, n}) != n) deep_png_stop(png, s->reader.failed() ? DeepPngStop::ReadFailed : DeepPngStop::Truncated);
}
void deep_png_error(png_structp png, png_const_charp message) {
    auto* s = static_cast<DeepPngSource*>(png_get_error_ptr(png));
    // Copied, because the library's text need not last beyond this call.
    if (s->stop == DeepPngStop::None && message) s->message = message;
    png_longjmp(png, 1);
}

Message deep_png_reason(const DeepPngSource& s) {
    switch (s.stop) {
        case DeepPngStop::ReadFailed: return msg("{}: read failed", "PNG");
        case DeepPngStop::Truncated: return msg("{}: truncated file", "PNG");
        case DeepPngStop::Dimensions: return msg("{}: inconsistent image dimensions", "PNG");
        case DeepPngStop::RowLayout: return msg("{}: unexpected row layout", "PNG");
        case DeepPngStop::None: break;
    }
    if (s.message.empty()) return msg("PNG decoding failed");
    return msg("{} error: {}", "PNG", Message::outside(s.message));
}
// An empty handler keeps libpng from printing warnings itself, as it does when given none.
void deep_png_warning(png_structp, png_const_charp) {}

// The decode proper, where the library's errors jump back to: nothing here
// has a destructor the jump could skip.
bool read_deep_rows(png_structp png, png_infop info, DeepPngSource* input, std::uint32_t width, std::uint32_t height,
                    png_bytep* rows, const DecodeLimits& limits) {
    // Must be set before any call below that can fail, and is valid only while this function is
    // running.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, input, deep_png_read);
    png_set_user_limits(png, limits.max_width, limits.max_height);
    png_read_info(png, info);
    // The caller sized the rows from the header bytes, so a different size here would write
    // outside them.
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height)
        deep_png_stop(png, DeepPngStop::Dimensions);
    const int colour = png_get_color_type(png, info);
    // From here on each kind of PNG is brought to four 16-bit channels. A grey 8-bit file, for
    // example, is widened to 16 bits, spread to RGB and given an opaque alpha.
    png_set_expand_16(png);  // palette and low depths up to 16 bits
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // The opaque filler is added only when neither an alpha channel nor a tRNS chunk supplies
    // alpha; it goes after the colours, as the fourth sample.
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    // The file's samples are big-endian; the picture keeps the machine's order.
    if constexpr (std::endian::native == std::endian::little) png_set_swap(png);
    png_set_interlace_handling(png);
    // Row sizes reflect the transformations only after this call, so they must all be set before
    // it.
    png_read_update_info(png, info);
    // Four samples of two bytes make 8 bytes a pixel: a row 100 wide must be 800 bytes, exactly
    // what its row pointer has room for.
    if (png_get_rowbytes(png, info) != std::size_t{width} * 8) deep_png_stop(png, DeepPngStop::RowLayout);
    png_read_image(png, rows);
    return true;
}

}  // namespace

int png_header_bit_depth(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The 29 bytes are the signature (8), the chunk's length and type (8) and the 13 bytes of IHDR
    // data. Width is at 16, height at 20 and bit depth at 24.
    if (bytes.size() < 29 || std::memcmp(bytes.data(), kSignature, 8) != 0 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return 0;
    return bytes[24];
}

Result<DeepPicture> png_decode_deep(ImageSource& source, const DecodeLimits& limits) {
    auto head = hold_bytes(source, 0, 29, 29);
    if (!head) return std::move(head).take_error();
    const std::span<const std::uint8_t> bytes = head->bytes;
    if (png_header_bit_depth(bytes) == 0) return Error(ErrorKind::InvalidData, msg("{}: not a {} file", "PNG", "PNG"));
    auto be32 = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    // Refused from the header, before the decoder allocates anything.
    if (Status s = check_decode_limits(be32(16), be32(20), limits, 8); !s) return std::move(s).take_error();
    DeepPngSource input{SourceReader(source), {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, deep_png_error, deep_png_warning);
    if (!png) return Error(ErrorKind::OutOfMemory, msg("{}: cannot allocate the decoder", "PNG"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Error(ErrorKind::OutOfMemory, msg("{}: cannot allocate the decoder", "PNG"));
    }
    // The pixels and row pointers belong to this function, while the jump lands inside
    // read_deep_rows, so their destructors run normally.
    DeepPicture out{be32(16), be32(20), std::vector<std::uint16_t>(std::size_t{be32(16)} * be32(20) * 4)};
    std::vector<png_bytep> rows(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(out.rgba.data() + std::size_t{y} * out.width * 4);
    const bool read = read_deep_rows(png, info, &input, out.width, out.height, rows.data(), limits);
    png_destroy_read_struct(&png, &info, nullptr);
    // A failure recorded by the source takes precedence over the decoder's account of it.
    if (!read) return source.failure_or(Error(ErrorKind::InvalidData, deep_png_reason(input)));
    return out;
}

// Walks the output and works out which source pixel each place takes, so every output pixel is
// written once. Values outside 2 to 8 return the picture unchanged.
DeepPicture orient_deep_picture(DeepPicture picture, int orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const std::uint32_t w = picture.width, h = picture.height;
    // Orientations 5 to 8 swap the sides.
    const bool turned = orientation >= 5;
    DeepPicture out{turned ? h : w, turned ? w : h, std::vector<std::uint16_t>(picture.rgba.size())};
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            std::uint32_t sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                // A quarter turn clockwise: with w = 3 and h = 2 the output is 2 × 3, and its top
                // left pixel comes from (0, 1), the source's bottom left.
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(out.rgba.data() + (std::size_t{y} * out.width + x) * 4,
                        picture.rgba.data() + (std::size_t{sy} * w + sx) * 4, 4 * sizeof(std::uint16_t));
        }
    }
    return out;
}

}  // namespace varnwick
