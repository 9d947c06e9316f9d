/*
 * Reads the first page of a TIFF into RGBA with 16-bit samples when its layout is one the row loop
 * can unpack. libtiff pulls the bytes through callbacks that keep a read position over the
 * ImageSource, and its error text is collected per thread for the message returned. The tags
 * decide first between a decode and an empty optional, which is not an error. Only then are the
 * size limits checked, the rows expanded and the result turned by its orientation.
 */
#include "infra/imgconv/tiff_deep.hpp"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "infra/imgconv/png_deep.hpp"

namespace varnwick {
namespace {

// Adds the read position that libtiff expects of a file, since the source itself is read by
// offset.
struct DeepTiffSource {
    ImageSource& source;
    std::uint64_t at = 0;
};

// Moves the position by the bytes really read, so after a short read libtiff continues at the
// right place.
tsize_t deep_tiff_read(thandle_t h, tdata_t data, tsize_t size) {
    auto* s = static_cast<DeepTiffSource*>(h);
    if (size <= 0) return 0;
    auto n = s->source.read_at(s->at, {static_cast<std::uint8_t*>(data), static_cast<std::size_t>(size)});
    if (!n) return -1;
    s->at += *n;
    return static_cast<tsize_t>(*n);
}
tsize_t deep_tiff_write(thandle_t, tdata_t, tsize_t) { return -1; }
// With SEEK_SET the base stays 0. SEEK_END with offset 0 in a 5000-byte source gives 5000.
toff_t deep_tiff_seek(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<DeepTiffSource*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->at;
    if (whence == SEEK_END) base = s->source.size();
    s->at = base + offset;
    return s->at;
}
// The source belongs to the caller, so closing the TIFF leaves it alone.
int deep_tiff_close(thandle_t) { return 0; }
toff_t deep_tiff_size(thandle_t h) { return static_cast<DeepTiffSource*>(h)->source.size(); }
int deep_tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void deep_tiff_unmap(thandle_t, tdata_t, toff_t) {}

thread_local std::string deep_tiff_message;
// A return of 1 tells libtiff the message is handled, so it is not passed on to the global
// handler. Text beyond 511 characters is cut.
int deep_tiff_error(TIFF*, void*, const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    deep_tiff_message = text;
    return 1;
}

Message deep_tiff_failure() {
    if (deep_tiff_message.empty()) return msg("{}: cannot read", "TIFF");
    return msg("{} error: {}", "TIFF", Message::outside(deep_tiff_message));
}
int deep_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct DeepTiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// Maps 0..1 to 0..65535 with rounding: 0.5 gives 32767.5, which becomes 32768. Values from 1 up
// are clipped, not scaled.
std::uint16_t float_to_16(float v) {
    if (!(v > 0.0f)) return 0;  // NaN and below 0
    if (v >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(std::lround(v * 65535.0f));
}

}  // namespace

Result<std::optional<DeepPicture>> tiff_decode_deep(ImageSource& from, const DecodeLimits& limits) {
    // libtiff keeps the address of this object, so it is declared before the TIFF handle and
    // outlives it.
    DeepTiffSource source{from, 0};
    deep_tiff_message.clear();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, deep_tiff_error, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, deep_tiff_warning, nullptr);
    // In the mode, "r" opens for reading and "m" turns memory mapping off.
    std::unique_ptr<TIFF, DeepTiffClose> tif(TIFFClientOpenExt("source", "rm", &source, deep_tiff_read, deep_tiff_write,
                                                               deep_tiff_seek, deep_tiff_close, deep_tiff_size,
                                                               deep_tiff_map, deep_tiff_unmap, options));
    TIFFOpenOptionsFree(options);
    if (!tif) return from.failure_or(Error(ErrorKind::InvalidData, deep_tiff_failure()));
    std::uint32_t width = 0, height = 0;
    // These values stand when a tag is absent. A photometric of 0 means white-is-zero, so a file
    // without that tag ends as an empty optional.
    std::uint16_t bits = 0, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const bool sixteen = bits == 16 && format == SAMPLEFORMAT_UINT;
    const bool floats = bits == 32 && format == SAMPLEFORMAT_IEEEFP;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
    const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
    // The loop below needs interleaved samples, and libtiff cannot read tiled images by scanline.
    if (!(sixteen || floats) || !(grey || rgb) || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif.get()))
        return std::optional<DeepPicture>{};
    // Width and height come straight from the file, so they are checked before they size the pixel
    // vector.
    if (Status s = check_decode_limits(width, height, limits, 8); !s) return std::move(s).take_error();
    const tmsize_t line = TIFFScanlineSize(tif.get());
    // The loop reads width * samples * bytes per sample from each row: 100 RGB pixels of 16 bits
    // need 600 bytes. A shorter row buffer would be read past its end.
    if (line < static_cast<tmsize_t>(std::size_t{width} * samples * (bits / 8)))
        return Error(ErrorKind::InvalidData, msg("{}: invalid scanline size", "TIFF"));
    DeepPicture out{width, height, std::vector<std::uint16_t>(std::size_t{width} * height * 4)};
    std::vector<std::uint8_t> row(static_cast<std::size_t>(line));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif.get(), row.data(), y, 0) != 1)
            return from.failure_or(Error(ErrorKind::InvalidData, deep_tiff_failure()));
        std::uint16_t* to = out.rgba.data() + std::size_t{y} * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            // Alpha starts opaque and is replaced only when the file has a fourth sample, or a
            // second one for grey.
            std::uint16_t v[4] = {0, 0, 0, 65535};
            for (std::uint16_t c = 0; c < samples; ++c) {
                const std::size_t i = std::size_t{x} * samples + c;
                if (floats) {
                    float f = 0;
                    std::memcpy(&f, row.data() + i * 4, 4);
                    v[c] = float_to_16(f);
                } else {
                    std::memcpy(&v[c], row.data() + i * 2, 2);
                }
            }
            if (grey) {
                // The second grey sample is alpha and must be saved before grey overwrites it:
                // {1000, 40000} becomes {1000, 1000, 1000, 40000}.
                const std::uint16_t alpha = samples == 2 ? v[1] : 65535;
                v[1] = v[2] = v[0];
                v[3] = alpha;
            }
            std::memcpy(to + std::size_t{x} * 4, v, sizeof v);
        }
    }
    return std::optional<DeepPicture>(orient_deep_picture(std::move(out), orientation));
}

}  // namespace varnwick
