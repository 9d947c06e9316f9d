// The AVIF and HEIF libraries bring their codecs, some twenty-five libraries,
// the camera raw library its thread runtime and colour management, the TIFF
// library its compressors; with the EXIF library they would be loaded and
// relocated at every start for pictures many folders never hold:
// the functions the decoders and encoders call are defined here and forward
// to the libraries, opened by the first call (see platform/library_on_demand.hpp). Without a library its
// decoder or encoder cannot be made, which the callers report.
#include <avif/avif.h>
#include <libheif/heif.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <libraw/libraw.h>
#include <tiffio.h>

#include <cstdarg>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

// These names stand after the includes, since a macro called RAW or EXIF would replace that word
// wherever a library header used it. Each must expand to a string literal, because some fallback
// texts below are joined to it by the compiler.
#define AVIF VARNWICK_SONAME_AVIF
#define HEIF VARNWICK_SONAME_HEIF
#define RAW VARNWICK_SONAME_RAW
// Not plain TIFF, which is the library's handle type and appears in the signatures below.
#define TIFF_LIB VARNWICK_SONAME_TIFF
#define EXIF VARNWICK_SONAME_EXIF

extern "C" {

// clang-format off
avifDecoder* avifDecoderCreate(void) { VARNWICK_FORWARD(AVIF, avifDecoderCreate); }
// Releases the decoder together with the image it owns, so pixels or planes still needed from that
// image must be converted or copied before.
void avifDecoderDestroy(avifDecoder* decoder) { VARNWICK_FORWARD(AVIF, avifDecoderDestroy, decoder); }
// Follows a successful parse and decodes the next picture into the decoder's own image. The result
// calls name a fallback because AVIF_RESULT_OK is 0: a plain zero would read as success.
avifResult avifDecoderNextImage(avifDecoder* decoder) { VARNWICK_FORWARD_OR(AVIF, AVIF_RESULT_UNKNOWN_ERROR, avifDecoderNextImage, decoder); }
avifResult avifDecoderParse(avifDecoder* decoder) { VARNWICK_FORWARD_OR(AVIF, AVIF_RESULT_UNKNOWN_ERROR, avifDecoderParse, decoder); }
// The library refers to these bytes without copying them, so they must stay in place until
// decoding is over. This call comes before avifDecoderParse.
avifResult avifDecoderSetIOMemory(avifDecoder* decoder, const uint8_t* data, size_t size) { VARNWICK_FORWARD_OR(AVIF, AVIF_RESULT_UNKNOWN_ERROR, avifDecoderSetIOMemory, decoder, data, size); }
avifEncoder* avifEncoderCreate(void) { VARNWICK_FORWARD(AVIF, avifEncoderCreate); }
void avifEncoderDestroy(avifEncoder* encoder) { VARNWICK_FORWARD(AVIF, avifEncoderDestroy, encoder); }
// The library allocates the bytes in `output`; the caller gives them back with avifRWDataFree,
// also when the write failed after part of the work.
avifResult avifEncoderWrite(avifEncoder* encoder, const avifImage* image, avifRWData* output) { VARNWICK_FORWARD_OR(AVIF, AVIF_RESULT_UNKNOWN_ERROR, avifEncoderWrite, encoder, image, output); }
avifImage* avifImageCreate(uint32_t width, uint32_t height, uint32_t depth, avifPixelFormat yuvFormat) { VARNWICK_FORWARD(AVIF, avifImageCreate, width, height, depth, yuvFormat); }
void avifImageDestroy(avifImage* image) { VARNWICK_FORWARD(AVIF, avifImageDestroy, image); }
// Allocates the image's YUV planes where they are missing, so an image fresh from avifImageCreate
// can be passed. Colour settings such as the matrix must be set on the image before, as the
// conversion depends on them.
avifResult avifImageRGBToYUV(avifImage* image, const avifRGBImage* rgb) { VARNWICK_FORWARD_OR(AVIF, AVIF_RESULT_UNKNOWN_ERROR, avifImageRGBToYUV, image, rgb); }
// The caller provides the pixel memory and the row length in `rgb`; the size and depth come from
// avifRGBImageSetDefaults.
avifResult avifImageYUVToRGB(const avifImage* image, avifRGBImage* rgb) { VARNWICK_FORWARD_OR(AVIF, AVIF_RESULT_UNKNOWN_ERROR, avifImageYUVToRGB, image, rgb); }
// Copies width, height and depth from the image and chooses RGBA, but allocates no pixels. Other
// wishes for the format go in after this call, or it would overwrite them.
void avifRGBImageSetDefaults(avifRGBImage* rgb, const avifImage* image) { VARNWICK_FORWARD(AVIF, avifRGBImageSetDefaults, rgb, image); }
void avifRWDataFree(avifRWData* raw) { VARNWICK_FORWARD(AVIF, avifRWDataFree, raw); }
// Gives a readable text even without the library, so an error message can name what is missing.
// The soname is joined in as a literal, which needs no memory and stays valid.
const char* avifResultToString(avifResult result) { VARNWICK_FORWARD_OR(AVIF, "the AVIF library " AVIF " is not available", avifResultToString, result); }

struct heif_context* heif_context_alloc(void) { VARNWICK_FORWARD(HEIF, heif_context_alloc); }
// Image handles taken from the context have their own release call and are not given back by this
// one.
void heif_context_free(struct heif_context* ctx) { VARNWICK_FORWARD(HEIF, heif_context_free, ctx); }
// On success the caller owns the handle and returns it with heif_image_handle_release.
struct heif_error heif_context_get_primary_image_handle(struct heif_context* ctx, struct heif_image_handle** handle) { VARNWICK_FORWARD(HEIF, heif_context_get_primary_image_handle, ctx, handle); }
// As the name says, the context keeps pointing at `mem`, so that memory must outlive the context
// and every decode made from it.
struct heif_error heif_context_read_from_memory_without_copy(struct heif_context* ctx, const void* mem, size_t size, const struct heif_reading_options* options) { VARNWICK_FORWARD(HEIF, heif_context_read_from_memory_without_copy, ctx, mem, size, options); }
// Takes effect for what is read afterwards, so it belongs between making the context and reading
// the file.
void heif_context_set_maximum_image_size_limit(struct heif_context* ctx, int maximum_width) { VARNWICK_FORWARD(HEIF, heif_context_set_maximum_image_size_limit, ctx, maximum_width); }
// The handle only describes the picture; this call does the costly decoding. The new image is
// separate from the handle and is released with heif_image_release.
struct heif_error heif_decode_image(const struct heif_image_handle* in_handle, struct heif_image** out_img, enum heif_colorspace colorspace, enum heif_chroma chroma, const struct heif_decoding_options* options) { VARNWICK_FORWARD(HEIF, heif_decode_image, in_handle, out_img, colorspace, chroma, options); }
struct heif_decoding_options* heif_decoding_options_alloc() { VARNWICK_FORWARD(HEIF, heif_decoding_options_alloc); }
void heif_decoding_options_free(struct heif_decoding_options* options) { VARNWICK_FORWARD(HEIF, heif_decoding_options_free, options); }
// Counts the bits that carry the value, not those stored: a 10-bit channel kept in 16-bit words
// answers 10, and scaling to 8 bits must start from that.
int heif_image_get_bits_per_pixel_range(const struct heif_image* image, enum heif_channel channel) { VARNWICK_FORWARD(HEIF, heif_image_get_bits_per_pixel_range, image, channel); }
int heif_image_get_height(const struct heif_image* image, enum heif_channel channel) { VARNWICK_FORWARD(HEIF, heif_image_get_height, image, channel); }
// Rows lie `out_stride` bytes apart, which can be more than width × bytes per pixel, so a reader
// must step by the stride. The plane belongs to the image and is gone once that is released.
const uint8_t* heif_image_get_plane_readonly(const struct heif_image* image, enum heif_channel channel, int* out_stride) { VARNWICK_FORWARD(HEIF, heif_image_get_plane_readonly, image, channel, out_stride); }
int heif_image_get_width(const struct heif_image* image, enum heif_channel channel) { VARNWICK_FORWARD(HEIF, heif_image_get_width, image, channel); }
enum heif_color_profile_type heif_image_handle_get_color_profile_type(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_color_profile_type, handle); }
int heif_image_handle_get_height(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_height, handle); }
// The size as coded, before the file's turns and crops. A picture coded as 4000 × 3000 with a
// quarter turn answers 3000 here, while heif_image_handle_get_height answers 4000.
int heif_image_handle_get_ispe_height(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_ispe_height, handle); }
int heif_image_handle_get_ispe_width(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_ispe_width, handle); }
// Writes at most `count` ids into the caller's array and returns how many it wrote. The filter,
// such as "Exif", limits the kinds of block listed.
int heif_image_handle_get_list_of_metadata_block_IDs(const struct heif_image_handle* handle, const char* type_filter, heif_item_id* ids, int count) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_list_of_metadata_block_IDs, handle, type_filter, ids, count); }
int heif_image_handle_get_luma_bits_per_pixel(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_luma_bits_per_pixel, handle); }
// There is no length argument: the caller must first ask heif_image_handle_get_metadata_size and
// provide at least that many bytes.
struct heif_error heif_image_handle_get_metadata(const struct heif_image_handle* handle, heif_item_id metadata_id, void* out_data) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_metadata, handle, metadata_id, out_data); }
size_t heif_image_handle_get_metadata_size(const struct heif_image_handle* handle, heif_item_id metadata_id) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_metadata_size, handle, metadata_id); }
// Works like the metadata pair: the size call below comes first, and the buffer must hold that
// many bytes.
struct heif_error heif_image_handle_get_raw_color_profile(const struct heif_image_handle* handle, void* out_data) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_raw_color_profile, handle, out_data); }
size_t heif_image_handle_get_raw_color_profile_size(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_raw_color_profile_size, handle); }
int heif_image_handle_get_width(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_get_width, handle); }
void heif_image_handle_release(const struct heif_image_handle* handle) { VARNWICK_FORWARD(HEIF, heif_image_handle_release, handle); }
void heif_image_release(const struct heif_image* image) { VARNWICK_FORWARD(HEIF, heif_image_release, image); }
// Each handle serves one caller's work: open, then unpack, then process, then make the image, and
// close at the end.
libraw_data_t* libraw_init(unsigned int flags) { VARNWICK_FORWARD(RAW, libraw_init, flags); }
// The buffer is read again while unpacking, so it must stay in place until then. LIBRAW_SUCCESS is
// 0, which is why the steps returning a code name an error as fallback.
int libraw_open_buffer(libraw_data_t* raw, void* buffer, size_t size) { VARNWICK_FORWARD_OR(RAW, LIBRAW_UNSPECIFIED_ERROR, libraw_open_buffer, raw, buffer, size); }
int libraw_unpack(libraw_data_t* raw) { VARNWICK_FORWARD_OR(RAW, LIBRAW_UNSPECIFIED_ERROR, libraw_unpack, raw); }
// The short way to the embedded preview: after opening, this and libraw_dcraw_make_mem_thumb are
// enough, with no raw unpacking or processing.
int libraw_unpack_thumb(libraw_data_t* raw) { VARNWICK_FORWARD_OR(RAW, LIBRAW_UNSPECIFIED_ERROR, libraw_unpack_thumb, raw); }
int libraw_dcraw_process(libraw_data_t* raw) { VARNWICK_FORWARD_OR(RAW, LIBRAW_UNSPECIFIED_ERROR, libraw_dcraw_process, raw); }
// Returns null on failure and puts the reason in `errc`. The result is a block of its own, freed
// with libraw_dcraw_clear_mem and not by libraw_close.
libraw_processed_image_t* libraw_dcraw_make_mem_image(libraw_data_t* raw, int* errc) { VARNWICK_FORWARD(RAW, libraw_dcraw_make_mem_image, raw, errc); }
libraw_processed_image_t* libraw_dcraw_make_mem_thumb(libraw_data_t* raw, int* errc) { VARNWICK_FORWARD(RAW, libraw_dcraw_make_mem_thumb, raw, errc); }
void libraw_dcraw_clear_mem(libraw_processed_image_t* image) { VARNWICK_FORWARD(RAW, libraw_dcraw_clear_mem, image); }
void libraw_close(libraw_data_t* raw) { VARNWICK_FORWARD(RAW, libraw_close, raw); }
const char* libraw_strerror(int code) { VARNWICK_FORWARD_OR(RAW, "the camera raw library " RAW " is not available", libraw_strerror, code); }
// All file access goes through the caller's functions, which receive `handle` back as their first
// argument. Limits and handlers must already be set in `options` when this is called.
TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options) { VARNWICK_FORWARD(TIFF_LIB, TIFFClientOpenExt, name, mode, handle, read, write, seek, close, size, map, unmap, options); }
// Writes out what is still pending, calls the caller's close function and frees the handle.
void TIFFClose(TIFF* tif) { VARNWICK_FORWARD(TIFF_LIB, TIFFClose, tif); }
// A request of 0 lets the library choose the rows per strip from the row size, so the picture's
// width and sample layout must be set before.
uint32_t TIFFDefaultStripSize(TIFF* tif, uint32_t request) { VARNWICK_FORWARD(TIFF_LIB, TIFFDefaultStripSize, tif, request); }
int TIFFVGetField(TIFF* tif, uint32_t tag, va_list values) { VARNWICK_FORWARD(TIFF_LIB, TIFFVGetField, tif, tag, values); }
// Differs from TIFFVGetField in answering with the standard's default when the file leaves a tag
// out, such as 1 bit per sample.
int TIFFVGetFieldDefaulted(TIFF* tif, uint32_t tag, va_list values) { VARNWICK_FORWARD(TIFF_LIB, TIFFVGetFieldDefaulted, tif, tag, values); }
int TIFFVSetField(TIFF* tif, uint32_t tag, va_list values) { VARNWICK_FORWARD(TIFF_LIB, TIFFVSetField, tif, tag, values); }
// A tiled file cannot be read with TIFFReadScanline, so this is asked before choosing the way to
// read.
int TIFFIsTiled(TIFF* tif) { VARNWICK_FORWARD(TIFF_LIB, TIFFIsTiled, tif); }
TIFFOpenOptions* TIFFOpenOptionsAlloc(void) { VARNWICK_FORWARD(TIFF_LIB, TIFFOpenOptionsAlloc); }
void TIFFOpenOptionsFree(TIFFOpenOptions* options) { VARNWICK_FORWARD(TIFF_LIB, TIFFOpenOptionsFree, options); }
// Bounds each single allocation, not their sum.
void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions* options, tmsize_t most) { VARNWICK_FORWARD(TIFF_LIB, TIFFOpenOptionsSetMaxSingleMemAlloc, options, most); }
// The handler belongs to files opened with these options, with `data` handed back to it, so
// decodes side by side can keep their messages apart.
void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data) { VARNWICK_FORWARD(TIFF_LIB, TIFFOpenOptionsSetErrorHandlerExtR, options, handler, data); }
void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data) { VARNWICK_FORWARD(TIFF_LIB, TIFFOpenOptionsSetWarningHandlerExtR, options, handler, data); }
int TIFFRGBAImageOK(TIFF* tif, char message[1024]) { VARNWICK_FORWARD(TIFF_LIB, TIFFRGBAImageOK, tif, message); }
// The raster must hold width × height pixels of 32 bits, and `orientation` says which corner comes
// first. A nonzero `stop` ends at the first read error instead of going on.
int TIFFReadRGBAImageOriented(TIFF* tif, uint32_t width, uint32_t height, uint32_t* raster, int orientation, int stop) { VARNWICK_FORWARD(TIFF_LIB, TIFFReadRGBAImageOriented, tif, width, height, raster, orientation, stop); }
// The library answers 1 for a good row and -1 for a failed one, so the fallback is its own failure
// value. `sample` matters only when channels are stored in separate planes.
int TIFFReadScanline(TIFF* tif, void* buffer, uint32_t row, uint16_t sample) { VARNWICK_FORWARD_OR(TIFF_LIB, -1, TIFFReadScanline, tif, buffer, row, sample); }
// The buffer length for one row read or written: 100 pixels of interleaved 8-bit RGBA take 400
// bytes.
tmsize_t TIFFScanlineSize(TIFF* tif) { VARNWICK_FORWARD(TIFF_LIB, TIFFScanlineSize, tif); }
int TIFFWriteDirectory(TIFF* tif) { VARNWICK_FORWARD(TIFF_LIB, TIFFWriteDirectory, tif); }
// Rows go in from the top in order, and the tags describing the picture must be set before the
// first. The library may change `buffer` while encoding, for instance to swap bytes.
int TIFFWriteScanline(TIFF* tif, void* buffer, uint32_t row, uint16_t sample) { VARNWICK_FORWARD_OR(TIFF_LIB, -1, TIFFWriteScanline, tif, buffer, row, sample); }

ExifData* exif_data_new(void) { VARNWICK_FORWARD(EXIF, exif_data_new); }
// Drops one reference; the data and its entries are freed with the last.
void exif_data_unref(ExifData* data) { VARNWICK_FORWARD(EXIF, exif_data_unref, data); }
void exif_data_load_data(ExifData* data, const unsigned char* bytes, unsigned int size) { VARNWICK_FORWARD(EXIF, exif_data_load_data, data, bytes, size); }
// Options steer how the bytes are parsed, so they are changed before exif_data_load_data.
void exif_data_unset_option(ExifData* data, ExifDataOption option) { VARNWICK_FORWARD(EXIF, exif_data_unset_option, data, option); }
ExifByteOrder exif_data_get_byte_order(ExifData* data) { VARNWICK_FORWARD(EXIF, exif_data_get_byte_order, data); }
// Null when the tag is absent. The entry still belongs to the data and must not be used after that
// is freed.
ExifEntry* exif_content_get_entry(ExifContent* content, ExifTag tag) { VARNWICK_FORWARD(EXIF, exif_content_get_entry, content, tag); }
// The order comes from exif_data_get_byte_order: the bytes 00 06 are 6 in Motorola order but 1536
// in Intel order.
ExifShort exif_get_short(const unsigned char* bytes, ExifByteOrder order) { VARNWICK_FORWARD(EXIF, exif_get_short, bytes, order); }

// clang-format on

// The variadic calls go through their counterparts that take the list.
int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
    va_list values;
    // C has no way to pass on the arguments behind the dots, so they are gathered into a list. The
    // tag decides their number and types, which the compiler cannot check.
    va_start(values, tag);
    const int found = TIFFVGetField(tif, tag, values);
    // The list may not be read again after the call, only ended, so the answer is kept until
    // va_end has run.
    va_end(values);
    return found;
}

int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
    va_list values;
    va_start(values, tag);
    const int found = TIFFVGetFieldDefaulted(tif, tag, values);
    va_end(values);
    return found;
}

// Values arrive promoted, a 16-bit number as int and a float as double, and the library takes them
// from the list in that form.
int TIFFSetField(TIFF* tif, uint32_t tag, ...) {
    va_list values;
    va_start(values, tag);
    const int set = TIFFVSetField(tif, tag, values);
    va_end(values);
    return set;
}

}  // extern "C"
