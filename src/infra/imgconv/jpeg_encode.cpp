// JPEG through libjpeg-turbo, written straight into the sink.
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kChunk = 8192;

// `base` comes first so that the pointer the library keeps in `info->dest` can be cast back to the
// whole struct. ErrorManager relies on the same layout for `info->err`.
struct Destination {
    jpeg_destination_mgr base;
    ImageSink* sink;
    Status status;
    JOCTET buffer[kChunk];
};

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info) {
    // The library expects this handler not to return, so it ends in a jump. The text is formatted
    // before that, while the error's code and parameters are still in `info->err`.
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void init_destination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = kChunk;
}

// Called when the buffer is full, so all 8192 bytes go out whatever `free_in_buffer` says. After a
// failed write the bytes are dropped and the first error is kept; TRUE lets the library carry on
// until the row loop sees the status.
boolean empty_buffer(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    if (d->status) d->status = d->sink->write({d->buffer, kChunk});
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = kChunk;
    return TRUE;
}

void term_destination(j_compress_ptr info) {
    auto* d = reinterpret_cast<Destination*>(info->dest);
    // The last, partly filled buffer: with 8000 bytes still free, 192 are written.
    const std::size_t used = kChunk - d->base.free_in_buffer;
    if (d->status && used > 0) d->status = d->sink->write({d->buffer, used});
}

struct JpegWrite {
    jpeg_compress_struct info;
    ErrorManager err;
};

}  // namespace

Status encode_jpeg(const Picture& opaque, int quality, const EmbeddedMetadata& meta, ImageSink& sink) {
    auto dest = std::make_unique<Destination>();
    dest->sink = &sink;
    dest->base.init_destination = init_destination;
    dest->base.empty_output_buffer = empty_buffer;
    dest->base.term_destination = term_destination;
    // Filled after the jump point but declared before it: a jump out of the
    // library must skip no destructor.
    std::vector<JOCTET> app1;
    auto run = std::make_unique<JpegWrite>();
    // The error manager is in place before the compressor is created, because creation itself can
    // report an error.
    run->info.err = jpeg_std_error(&run->err.base);
    run->err.base.error_exit = on_error;
    if (setjmp(run->err.jump) != 0) {
        jpeg_destroy_compress(&run->info);
        // The message is copied into the error here, since `run`, which holds the buffer, is freed
        // on return.
        return Error(ErrorKind::InvalidData, std::string(run->err.message));
    }
    jpeg_create_compress(&run->info);
    run->info.dest = &dest->base;
    run->info.image_width = opaque.width;
    run->info.image_height = opaque.height;
    run->info.input_components = 4;
    // Four bytes a pixel with the fourth ignored, so transparency must already have been
    // flattened.
    run->info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&run->info);
    jpeg_set_quality(&run->info, quality, TRUE);
    jpeg_start_compress(&run->info, TRUE);
    // Markers are accepted only between the start of compression and the first scanline, so both
    // metadata blocks go here.
    if (!meta.exif.empty()) {
        // The APP1 identifier comes first; the caller has checked the size.
        app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), meta.exif.begin(), meta.exif.end());
        jpeg_write_marker(&run->info, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    }
    if (!meta.icc_profile.empty()) {
        jpeg_write_icc_profile(&run->info, meta.icc_profile.data(), static_cast<unsigned>(meta.icc_profile.size()));
    }
    // `next_scanline` is advanced by the library with each row written. A sink that fails ends the
    // loop early.
    while (run->info.next_scanline < run->info.image_height && dest->status) {
        auto* row = const_cast<JSAMPLE*>(opaque.rgba.data() + std::size_t{run->info.next_scanline} * opaque.width * 4);
        jpeg_write_scanlines(&run->info, &row, 1);
    }
    // Finishing with rows missing would raise a library error and hide the sink's own, so the
    // compressor is destroyed unfinished.
    if (!dest->status) {
        jpeg_destroy_compress(&run->info);
        return dest->status;
    }
    // Finishing calls term_destination, which may write once more; the status is therefore read
    // after it.
    jpeg_finish_compress(&run->info);
    jpeg_destroy_compress(&run->info);
    return dest->status;
}

}  // namespace varnwick
