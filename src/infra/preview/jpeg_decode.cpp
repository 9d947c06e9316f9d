// JPEG through libjpeg-turbo, scaled inside the decode when a smaller
// picture is wanted, and reduced the rest of the way row by row as it is
// decoded. A file is read as the decoder asks for it.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "infra/preview/decoders.hpp"

namespace varnwick {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info) {
    auto* err = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr, int) {}  // warnings are not printed

// The largest 1/d (d = 8, 4, 2) that keeps the picture at least as large as
// its fitted size.
unsigned scale_denominator(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    if (max_side == 0) return 1;
    const PictureSize target = fitted_size(width, height, max_side);
    for (unsigned d : {8u, 4u, 2u}) {
        const std::uint32_t w = (width + d - 1) / d, h = (height + d - 1) / d;
        if (w >= target.width && h >= target.height) return d;
    }
    return 1;
}

// CMYK as Adobe writes it (inverted) or plain, to RGB.
void cmyk_row_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        out[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        out[3] = 255;
    }
}

// The library's source of a file: the reader's buffer handed over as it
// fills. A file that ends early gets an end-of-image marker, as the library's
// own memory source does; a failed read leaves through the error exit.
struct FileSourceManager {
    jpeg_source_mgr pub;
    SourceReader* reader;
    std::size_t handed;  // the reader's bytes last given to the library
    JOCTET end_marker[2];
};

void file_source_init(j_decompress_ptr) {}
void file_source_term(j_decompress_ptr) {}

boolean file_source_fill(j_decompress_ptr info) {
    auto* src = reinterpret_cast<FileSourceManager*>(info->src);
    src->reader->consume(src->handed);
    const std::span<const std::uint8_t> piece = src->reader->peek();
    src->handed = piece.size();
    if (piece.empty()) {
        if (src->reader->failed()) ERREXIT(info, JERR_FILE_READ);
        WARNMS(info, JWRN_JPEG_EOF);
        src->end_marker[0] = 0xFF;
        src->end_marker[1] = JPEG_EOI;
        src->pub.next_input_byte = src->end_marker;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = piece.data();
    src->pub.bytes_in_buffer = piece.size();
    return TRUE;
}

void file_source_skip(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<FileSourceManager*>(info->src);
    if (count <= 0) return;
    const auto n = static_cast<std::size_t>(count);
    if (n <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
        return;
    }
    // Past what is buffered: the reader moves on, and the next fill starts there.
    const std::size_t beyond = n - src->pub.bytes_in_buffer;
    src->reader->consume(src->handed);
    src->reader->skip(beyond);
    src->handed = 0;
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
}

// Everything between setjmp and the end lives in plain C objects, so a jump
// out of the library skips no destructor.
struct JpegRun {
    jpeg_decompress_struct info;
    ErrorManager err;
    std::uint8_t* pixels = nullptr;  // owned by the caller's vector
    std::uint8_t* cmyk_row = nullptr;
    std::uint8_t* row = nullptr;  // one decoded row on its way to the reducer
    PictureReducer* reducer = nullptr;
};

}  // namespace

Result<ScaledDecode> decode_jpeg(ImageSource& source, const DecodeLimits& limits, std::uint32_t max_side) {
    // Declared before the jump point, like everything the error jump passes.
    ScaledDecode out;
    const std::optional<ImageBytes> bytes = source.in_memory();
    SourceReader reader(source);
    FileSourceManager file_source{};
    std::vector<std::uint8_t> cmyk;
    std::optional<PictureReducer> reducer;
    std::vector<std::uint8_t> row_buffer;
    JpegRun run{};
    run.info.err = jpeg_std_error(&run.err.base);
    run.err.base.error_exit = on_error;
    run.err.base.emit_message = on_message;
    std::string failure;
    Status limit_status;
    if (setjmp(run.err.jump) != 0) {
        jpeg_destroy_decompress(&run.info);
        return source.failure_or(Error(ErrorKind::InvalidData, std::string(run.err.message)));
    }
    jpeg_create_decompress(&run.info);
    if (bytes) {
        jpeg_mem_src(&run.info, bytes->data(), static_cast<unsigned long>(bytes->size()));
    } else {
        file_source.pub.init_source = file_source_init;
        file_source.pub.fill_input_buffer = file_source_fill;
        file_source.pub.skip_input_data = file_source_skip;
        file_source.pub.resync_to_restart = jpeg_resync_to_restart;
        file_source.pub.term_source = file_source_term;
        file_source.reader = &reader;
        run.info.src = &file_source.pub;
    }
    jpeg_read_header(&run.info, TRUE);
    const std::uint32_t width = run.info.image_width, height = run.info.image_height;
    limit_status = check_decode_limits(width, height, limits);
    if (!limit_status) {
        jpeg_destroy_decompress(&run.info);
        return std::move(limit_status).take_error();
    }
    const bool is_cmyk = run.info.jpeg_color_space == JCS_CMYK || run.info.jpeg_color_space == JCS_YCCK;
    run.info.out_color_space = is_cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    run.info.scale_num = 1;
    run.info.scale_denom = scale_denominator(width, height, max_side);
    jpeg_start_decompress(&run.info);
    const std::uint32_t w = run.info.output_width, h = run.info.output_height;
    out.stored_width = width;
    out.stored_height = height;
    // Smaller than decoded: each row goes into the reduction as it comes, so
    // the decoded picture never exists whole.
    const PictureSize fitted = max_side == 0 ? PictureSize{w, h} : fitted_size(width, height, max_side);
    const bool reduce = fitted.width < w || fitted.height < h;
    if (reduce) {
        reducer.emplace(w, h, std::min(fitted.width, w), std::min(fitted.height, h), true);
        row_buffer.resize(std::size_t{w} * 4);
    } else {
        out.picture = Picture::blank(w, h);
    }
    if (is_cmyk) cmyk.resize(std::size_t{w} * 4);
    run.pixels = out.picture.rgba.data();
    run.cmyk_row = cmyk.data();
    run.row = row_buffer.data();
    run.reducer = reducer ? &*reducer : nullptr;
    while (run.info.output_scanline < h) {
        std::uint8_t* row = run.reducer != nullptr ? run.row : run.pixels + std::size_t{run.info.output_scanline} * w * 4;
        JSAMPROW target = is_cmyk ? run.cmyk_row : row;
        jpeg_read_scanlines(&run.info, &target, 1);
        if (is_cmyk) cmyk_row_to_rgba(run.cmyk_row, row, w, run.info.saw_Adobe_marker);
        if (run.reducer != nullptr) run.reducer->add_row(row);
    }
    // Every row is in: what follows in a file (trailing data up to the end
    // marker, however long) is not read.
    if (bytes) {
        jpeg_finish_decompress(&run.info);
    } else {
        jpeg_abort_decompress(&run.info);
    }
    jpeg_destroy_decompress(&run.info);
    if (reducer) out.picture = reducer->take();
    return out;
}

}  // namespace varnwick
