// TIFF through libtiff's RGBA interface, reading where the library seeks.
// The rows come back in stored order; the orientation tag is handed to the
// caller.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "infra/preview/decoders.hpp"

namespace varnwick {
namespace {

// The state behind libtiff's client handle: the I/O procedures receive it as their handle and the
// error handler as its user data. It must outlive the TIFF, so decode_tiff declares it first.
struct SourceFile {
    ImageSource& source;
    toff_t pos = 0;
    std::string error;
};

// A failed read is reported as -1, and the position advances only by the bytes delivered, so a
// short read leaves it right behind them.
tmsize_t read_proc(thandle_t h, void* out, tmsize_t size) {
    auto* f = static_cast<SourceFile*>(h);
    if (size <= 0) return 0;
    auto n = f->source.read_at(f->pos, {static_cast<std::uint8_t*>(out), static_cast<std::size_t>(size)});
    if (!n) return -1;
    f->pos += *n;
    return static_cast<tmsize_t>(*n);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return 0; }
// toff_t is unsigned, so a backward seek arrives as a wrapped value and the addition wraps it
// back: from position 100, an offset of -20 gives 80.
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<SourceFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->source.size() : 0;
    f->pos = base + offset;
    return f->pos;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<SourceFile*>(h)->source.size(); }

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* f = static_cast<SourceFile*>(user);
    // Only the first message is kept, since later ones tend to be consequences of it. Text beyond
    // 511 characters is cut off.
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        f->error = module && *module ? std::string(module) + ": " + text : text;
    }
    return 1;  // handled: nothing reaches the global handlers
}
// Returning 1 marks the warning as handled, which drops it silently.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

// The orientation is written only once the size has passed its checks; on an earlier failure the
// caller's value stays as it was.
Result<Picture> decode_tiff(ImageSource& source, const DecodeLimits& limits, int& orientation) {
    SourceFile file{source, 0, {}};
    auto failed = [&file](Message fallback) {
        return file.source.failure_or(file.error.empty() ? Error(ErrorKind::InvalidData, std::move(fallback))
                                                         : Error(ErrorKind::InvalidData, file.error));
    };
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    // Handlers set through the options belong to this one TIFF, so decodes running side by side do
    // not mix their messages.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &file);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.max_bytes));
    // In the mode, r opens for reading and m turns off memory mapping, which is why the two
    // mapping procedures may be null.
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("picture", "rm", &file, read_proc, write_proc, seek_proc,
                                                            close_proc, size_proc, nullptr, nullptr, options.get()));
    if (!tiff) return failed(msg("Cannot read the TIFF header"));
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    // TIFFGetField leaves its output alone when the tag is absent, so the zeros set above catch a
    // missing size as well as a stored zero.
    if (width == 0 || height == 0) return failed(msg("TIFF picture has no pixels"));
    if (Status s = check_decode_limits(width, height, limits); !s) return std::move(s).take_error();
    std::uint16_t tag = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &tag);
    // Values outside the eight defined orientations, such as 0 or 9, become 1, top left.
    orientation = tag >= 1 && tag <= 8 ? tag : 1;
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message)) return source.failure_or(Error(ErrorKind::InvalidData, message));
    // The library fills 32-bit words; they are turned into bytes in place, so
    // the picture is allocated once.
    Picture picture = Picture::blank(width, height);
    // A raster word and an RGBA pixel both take four bytes, so width times height words fill the
    // picture exactly.
    auto* raster = reinterpret_cast<std::uint32_t*>(picture.rgba.data());
    // Asking for the file's own orientation keeps the rows as stored.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, orientation, 0))
        return failed(msg("Cannot decode the TIFF picture"));
    std::uint8_t* px = picture.rgba.data();
    // The product is widened first: 70000 by 70000 pixels would overflow 32 bits.
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i, px += 4) {
        std::uint32_t abgr;
        // The whole word is copied out before its four bytes are overwritten. TIFFGetR and its
        // siblings extract by shifting, so the result does not depend on the machine's byte order.
        std::memcpy(&abgr, px, 4);
        const std::uint32_t a = TIFFGetA(abgr);
        std::uint32_t rgb[3] = {TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr)};
        // The RGBA interface premultiplies by alpha; the picture is straight.
        for (int c = 0; c < 3; ++c) {
            // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
            // Alpha 0 would divide by zero and 255 changes nothing, so both are skipped. The cap
            // handles a colour above its alpha: 200 at alpha 100 comes to 510 and is stored as
            // 255.
            if (a != 0 && a != 255) rgb[c] = std::min<std::uint32_t>(255, (rgb[c] * 255 + a / 2) / a);
            px[c] = static_cast<std::uint8_t>(rgb[c]);
        }
        px[3] = static_cast<std::uint8_t>(a);
    }
    return picture;
}

}  // namespace varnwick
