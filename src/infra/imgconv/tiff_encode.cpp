// TIFF through libtiff, LZW-compressed, written through the sink (libtiff
// seeks back to patch its directory offsets).
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

// The client handle given to libtiff. Its callbacks can only answer -1, so the sink's first error
// is kept here for encode_tiff to return.
struct TiffTarget {
    ImageSink* sink;
    Status status;
};

tsize_t read_nothing(thandle_t, tdata_t, tsize_t) { return 0; }
// After a failure nothing more reaches the sink, even if libtiff goes on writing while it closes.
tsize_t write_proc(thandle_t h, tdata_t data, tsize_t size) {
    auto* t = static_cast<TiffTarget*>(h);
    if (!t->status) return -1;
    t->status = t->sink->write({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
    return t->status ? size : -1;
}
// Returns the new absolute position, as libtiff expects. With SEEK_END and offset 0 on 5000 bytes
// of output, that is 5000.
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    auto* t = static_cast<TiffTarget*>(h);
    std::uint64_t target = offset;
    if (whence == SEEK_CUR) target = t->sink->position() + offset;
    if (whence == SEEK_END) target = t->sink->length() + offset;
    if (!t->status) return static_cast<toff_t>(-1);
    t->status = t->sink->seek(target);
    return t->status ? target : static_cast<toff_t>(-1);
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<TiffTarget*>(h)->sink->length(); }
int map_nothing(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmap_nothing(thandle_t, tdata_t, toff_t) {}

// libtiff reports through a handler per process; the text of the last
// failure of this thread is what the caller shows.
thread_local std::string tiff_message;
// The return of 1 marks the message as handled, which keeps libtiff from also calling its global
// handler.
int on_tiff_error(TIFF*, void*, const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiff_message = text;
    return 1;
}

Message tiff_failure() {
    if (tiff_message.empty()) return msg("{}: cannot write", "TIFF");
    return msg("{} error: {}", "TIFF", Message::outside(tiff_message));
}

}  // namespace

// Writes 16-bit samples from `deep` when it is given, else the 8-bit ones of `picture`. The size
// comes from `picture` in both cases and also indexes the rows of `deep`, so both must have the
// same dimensions.
Status encode_tiff(const Picture& picture, const DeepPicture* deep, bool alpha, ImageSink& sink) {
    TiffTarget target{&sink, {}};
    tiff_message.clear();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, nullptr);
    TIFF* tif = TIFFClientOpenExt("output", "w", &target, read_nothing, write_proc, seek_proc, close_proc, size_proc,
                                  map_nothing, unmap_nothing, options);
    TIFFOpenOptionsFree(options);
    // A failed open is reported as the sink's error if there is one, else with libtiff's text.
    if (!tif) return target.status ? Status(Error(ErrorKind::Other, tiff_failure())) : target.status;
    const std::uint16_t samples = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, deep ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so libtiff knows it only once the compression is
    // set.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The default strip size is worked out from the row size, so width, samples and bit depth must
    // be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (alpha) {
        // RGB accounts for three samples, so the fourth must be declared. Unassociated means that
        // the colours are not multiplied by alpha.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    bool ok = true;
    if (deep) {
        // libtiff takes 16-bit samples in the machine's order.
        std::vector<std::uint16_t> row(std::size_t{picture.width} * samples);
        for (std::uint32_t y = 0; y < picture.height && ok; ++y) {
            const std::uint16_t* in = deep->rgba.data() + std::size_t{y} * picture.width * 4;
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                // The input has four samples per pixel whatever the output has. Without alpha,
                // pixel 2 goes from in[8..10] to row[6..8] and in[11] is skipped.
                for (std::uint16_t c = 0; c < samples; ++c) row[std::size_t{x} * samples + c] = in[std::size_t{x} * 4 + c];
            }
            ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
        }
    }
    std::vector<std::uint8_t> row(std::size_t{picture.width} * samples);
    // Does not run at all when `deep` was given, as its rows are already written.
    for (std::uint32_t y = 0; y < picture.height && ok && !deep; ++y) {
        const std::uint8_t* in = picture.rgba.data() + std::size_t{y} * picture.width * 4;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            for (std::uint16_t c = 0; c < samples; ++c) row[std::size_t{x} * samples + c] = in[std::size_t{x} * 4 + c];
        }
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // Written explicitly because TIFFClose returns nothing, so a directory that fails there could
    // not be told from success.
    if (ok) ok = TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    // Looked at after the close, which can still write to the sink.
    if (!target.status) return target.status;
    if (!ok) return Error(ErrorKind::Other, tiff_failure());
    return {};
}

}  // namespace varnwick
