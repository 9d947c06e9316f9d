// FFmpeg with what it pulls in is some fifty libraries, and only a recording
// of the live view uses it: the functions the encoder calls are defined here
// and forward to the libraries, opened by the first call (see
// platform/library_on_demand.hpp). Without them the recording cannot start:
// the container and frame allocations answer as failed, which the encoder
// reports.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

// Each function below names the library that defines its symbol, and the names must stay paired
// that way. A further FFmpeg call in the encoder needs its own forwarder here.
#define AVUTIL VARNWICK_SONAME_AVUTIL
#define AVCODEC VARNWICK_SONAME_AVCODEC
#define AVFORMAT VARNWICK_SONAME_AVFORMAT
#define SWSCALE VARNWICK_SONAME_SWSCALE

extern "C" {

// clang-format off
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) { VARNWICK_FORWARD_OR(AVUTIL, AVERROR(ELIBACC), av_channel_layout_copy, dst, src); }
void av_channel_layout_default(AVChannelLayout* layout, int channels) { VARNWICK_FORWARD(AVUTIL, av_channel_layout_default, layout, channels); }
AVFrame* av_frame_alloc(void) { VARNWICK_FORWARD(AVUTIL, av_frame_alloc); }
// The encoder's destructor calls this without a test, even when set-up stopped before the frame
// existed; FFmpeg treats a pointer to null as nothing to free.
void av_frame_free(AVFrame** frame) { VARNWICK_FORWARD(AVUTIL, av_frame_free, frame); }
int av_frame_get_buffer(AVFrame* frame, int align) { VARNWICK_FORWARD_OR(AVUTIL, AVERROR(ELIBACC), av_frame_get_buffer, frame, align); }
int av_frame_make_writable(AVFrame* frame) { VARNWICK_FORWARD_OR(AVUTIL, AVERROR(ELIBACC), av_frame_make_writable, frame); }
// The encoder uses this for the output buffer when avio_alloc_context fails, since no context has
// taken the buffer over by then.
void av_free(void* ptr) { VARNWICK_FORWARD(AVUTIL, av_free, ptr); }
void av_freep(void* ptr) { VARNWICK_FORWARD(AVUTIL, av_freep, ptr); }
// Mp4Writer::open calls this ahead of its other FFmpeg calls. It returns nothing, so a library
// that cannot be opened shows only in the set-up that follows.
void av_log_set_level(int level) { VARNWICK_FORWARD(AVUTIL, av_log_set_level, level); }
void* av_malloc(size_t size) { VARNWICK_FORWARD(AVUTIL, av_malloc, size); }
int av_opt_set(void* obj, const char* name, const char* val, int search_flags) { VARNWICK_FORWARD_OR(AVUTIL, AVERROR(ELIBACC), av_opt_set, obj, name, val, search_flags); }
int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
    VARNWICK_LIBRARY_FUNCTION(decltype(&::av_strerror), AVUTIL, av_strerror);
    // Null means avutil could not be opened, so the text is made here. The encoder's av_text
    // prints the buffer whatever is returned, so it must be filled on this path too.
    if (library_fn != nullptr) return library_fn(errnum, errbuf, errbuf_size);
    // The failure of a library that could not be opened still reads as one.
    std::snprintf(errbuf, errbuf_size, "%s is not available", AVFORMAT);
    return 0;
}

AVPacket* av_packet_alloc(void) { VARNWICK_FORWARD(AVCODEC, av_packet_alloc); }
void av_packet_free(AVPacket** pkt) { VARNWICK_FORWARD(AVCODEC, av_packet_free, pkt); }
// Moves a packet's times from the encoder's unit to the stream's, which writing the header may
// have changed: 50 in units of 1/50 s becomes 12800 in units of 1/12800 s.
void av_packet_rescale_ts(AVPacket* pkt, AVRational tb_src, AVRational tb_dst) { VARNWICK_FORWARD(AVCODEC, av_packet_rescale_ts, pkt, tb_src, tb_dst); }
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) { VARNWICK_FORWARD(AVCODEC, avcodec_alloc_context3, codec); }
const AVCodec* avcodec_find_encoder(enum AVCodecID id) { VARNWICK_FORWARD(AVCODEC, avcodec_find_encoder, id); }
// FFmpeg answers null for an encoder it was built without. No error code comes with it, so
// open_video reports a missing libx264 in its own words.
const AVCodec* avcodec_find_encoder_by_name(const char* name) { VARNWICK_FORWARD(AVCODEC, avcodec_find_encoder_by_name, name); }
void avcodec_free_context(AVCodecContext** avctx) { VARNWICK_FORWARD(AVCODEC, avcodec_free_context, avctx); }
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) { VARNWICK_FORWARD_OR(AVCODEC, AVERROR(ELIBACC), avcodec_open2, avctx, codec, options); }
int avcodec_parameters_from_context(AVCodecParameters* par, const AVCodecContext* codec) { VARNWICK_FORWARD_OR(AVCODEC, AVERROR(ELIBACC), avcodec_parameters_from_context, par, codec); }
// The fallback code differs from AVERROR(EAGAIN) and AVERROR_EOF, which drain() takes as the
// normal end of the packets, so a missing library is not mistaken for an empty encoder.
int avcodec_receive_packet(AVCodecContext* avctx, AVPacket* avpkt) { VARNWICK_FORWARD_OR(AVCODEC, AVERROR(ELIBACC), avcodec_receive_packet, avctx, avpkt); }
// A null frame is meaningful and is passed on as it is: finish() sends one to each encoder to
// flush the pictures or sound still held inside.
int avcodec_send_frame(AVCodecContext* avctx, const AVFrame* frame) { VARNWICK_FORWARD_OR(AVCODEC, AVERROR(ELIBACC), avcodec_send_frame, avctx, frame); }

// FFmpeg takes over the packet's data and leaves the packet blank, which lets drain() use a single
// packet for the whole recording.
int av_interleaved_write_frame(AVFormatContext* s, AVPacket* pkt) { VARNWICK_FORWARD_OR(AVFORMAT, AVERROR(ELIBACC), av_interleaved_write_frame, s, pkt); }
int av_write_trailer(AVFormatContext* s) { VARNWICK_FORWARD_OR(AVFORMAT, AVERROR(ELIBACC), av_write_trailer, s); }
// The context is cleared before forwarding, so the caller holds null, not a stale pointer, when
// the library cannot be opened and only the error code comes back.
int avformat_alloc_output_context2(AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name, const char* filename) {
    *ctx = nullptr;
    VARNWICK_FORWARD_OR(AVFORMAT, AVERROR(ELIBACC), avformat_alloc_output_context2, ctx, oformat, format_name, filename);
}
void avformat_free_context(AVFormatContext* s) { VARNWICK_FORWARD(AVFORMAT, avformat_free_context, s); }
AVStream* avformat_new_stream(AVFormatContext* s, const AVCodec* c) { VARNWICK_FORWARD(AVFORMAT, avformat_new_stream, s, c); }
int avformat_write_header(AVFormatContext* s, AVDictionary** options) { VARNWICK_FORWARD_OR(AVFORMAT, AVERROR(ELIBACC), avformat_write_header, s, options); }
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque, int (*read_packet)(void*, uint8_t*, int), int (*write_packet)(void*, uint8_t*, int), int64_t (*seek)(void*, int64_t, int)) {
    VARNWICK_FORWARD(AVFORMAT, avio_alloc_context, buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek);
}
// Frees the context but not its buffer, so the encoder first releases io->buffer with av_freep. It
// goes through the context because libavformat may have replaced the buffer it was given.
void avio_context_free(AVIOContext** s) { VARNWICK_FORWARD(AVFORMAT, avio_context_free, s); }
// Nothing is returned, so a write that fails during the flush is noticed only through the error
// the encoder's write callback stores, which finish() checks afterwards.
void avio_flush(AVIOContext* s) { VARNWICK_FORWARD(AVFORMAT, avio_flush, s); }

void sws_freeContext(struct SwsContext* c) { VARNWICK_FORWARD(SWSCALE, sws_freeContext, c); }
struct SwsContext* sws_getContext(int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param) {
    VARNWICK_FORWARD(SWSCALE, sws_getContext, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param);
}
// Success is a count of output rows, so the negative fallback cannot be taken for one.
int sws_scale(struct SwsContext* c, const uint8_t* const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t* const dst[], const int dstStride[]) {
    VARNWICK_FORWARD_OR(SWSCALE, AVERROR(ELIBACC), sws_scale, c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride);
}
// clang-format on

}  // extern "C"
