#include "infra/live_record/mp4_encoder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "infra/live_record/sound_gaps.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kIoBufferBytes = 64 * 1024;
// Sound more than this far behind its arrival leaves a silent gap; a block
// whose place lies further ahead of its arrival than the lead loses the
// frames beyond it.
constexpr std::int64_t kAudioGapSamples = kMp4AudioRate / 50;    // 20 ms
constexpr std::int64_t kAudioLeadSamples = kMp4AudioRate / 100;  // 10 ms
// Blocks are placed this many blocks (about 200 ms) after they arrived. A
// block can only come late (the network, the receiver's reordering, a busy
// machine), never early, so where the blocks that follow it say the line
// stands is what decides a gap, and one late block or a burst of them moves
// nothing.
constexpr std::size_t kAudioHoldBlocks = 50;
// A picture placed more than a slot ahead of its time is left out.
constexpr double kVideoMaxLeadSlots = 1.0;

std::string av_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// The video library's words for the code follow ours.
RecordingError av_failure(Message what, int code) { return msg("{}: {}", std::move(what), av_text(code)); }

struct FdSink {
    int fd = -1;
    int error = 0;  // the first errno of a failed write or seek
};

int write_to_fd(void* opaque, std::uint8_t* buf, int size) {
    auto* sink = static_cast<FdSink*>(opaque);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(sink->fd, buf + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : EIO;
            return AVERROR(sink->error);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
    auto* sink = static_cast<FdSink*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(sink->fd, &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    off_t at = ::lseek(sink->fd, offset, whence & ~AVSEEK_FORCE);
    if (at < 0) {
        sink->error = errno;
        return AVERROR(errno);
    }
    return at;
}

}  // namespace

struct Mp4Writer::Impl {
    std::string path;
    std::size_t width = 0, height = 0;
    std::uint32_t source_rate = kPalAudioRate;
    LiveClock::time_point start;
    int frame_rate = 50;

    FdSink sink;
    bool file_created = false;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* video_stream = nullptr;
    AVStream* audio_stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    bool header_written = false;
    bool finished = false;

    // Video grid.
    std::int64_t last_video_slot = -1;
    // Sound line, in 48 kHz frames.
    std::uint32_t resample_accumulator = 0;
    bool audio_started = false;
    SoundGapTracker gaps;
    // Sound blocks (with the silence of lost ones before them) waiting for
    // their place on the line, and where their arrival puts their end.
    struct HeldSound {
        std::vector<std::int16_t> samples;
        std::int64_t arrival_end = 0;
        std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }
    };
    std::deque<HeldSound> held;
    std::vector<std::int16_t> pending;  // resampled frames not yet encoded
    std::int64_t audio_encoded = 0;     // frames handed to the AAC encoder

    ~Impl() {
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) avformat_free_context(format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (sink.fd >= 0) ::close(sink.fd);
        if (file_created && !header_written) ::unlink(path.c_str());
    }

    RecordingStatus set_up() {
        sink.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (sink.fd < 0) return msg("Cannot create {}: {}", path, platform::error_from_errno(errno).message);
        file_created = true;

        int rc = avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr);
        if (rc < 0 || !format) return av_failure(msg("Cannot set up the MP4 container"), rc);
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
        if (!buffer) return av_failure(msg("Cannot set up the MP4 output"), AVERROR(ENOMEM));
        io = avio_alloc_context(buffer, static_cast<int>(kIoBufferBytes), 1, &sink, nullptr, write_to_fd, seek_fd);
        if (!io) {
            av_free(buffer);
            return av_failure(msg("Cannot set up the MP4 output"), AVERROR(ENOMEM));
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;

        if (auto st = open_video(); !st) return st;
        if (auto st = open_audio(); !st) return st;
        packet = av_packet_alloc();
        if (!packet) return av_failure(msg("Cannot set up the encoders"), AVERROR(ENOMEM));
        rc = avformat_write_header(format, nullptr);
        if (rc < 0) return av_failure(msg("Cannot start the MP4 file"), rc);
        header_written = true;
        return {};
    }

    RecordingStatus open_video() {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) return msg("The H.264 encoder (libx264) is not available");
        video = avcodec_alloc_context3(codec);
        if (!video) return av_failure(msg("Cannot set up the H.264 encoder"), AVERROR(ENOMEM));
        video->width = static_cast<int>(width);
        video->height = static_cast<int>(height);
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = AVRational{1, frame_rate};
        video->framerate = AVRational{frame_rate, 1};
        video->sample_aspect_ratio = AVRational{1, 1};
        video->bit_rate = kMp4VideoBitRate;
        video->gop_size = frame_rate * 2;
        // Two pictures at a time on two threads: on a busy machine each
        // thread gets its own share of the processors, so the encoder keeps
        // pace where one thread would fall behind; the cost is one picture
        // more held in the encoder and a little more work in all.
        video->thread_count = 2;
        video->thread_type = FF_THREAD_FRAME;
        video->color_range = AVCOL_RANGE_MPEG;
        video->colorspace = AVCOL_SPC_SMPTE170M;
        video->color_primaries = AVCOL_PRI_SMPTE170M;
        video->color_trc = AVCOL_TRC_SMPTE170M;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The fastest preset: at this bit rate a C64 screen keeps its detail
        // all the same, and a cheap encoder is what lets a recording keep
        // pace on a busy machine.
        av_opt_set(video->priv_data, "preset", "ultrafast", 0);
        int rc = avcodec_open2(video, codec, nullptr);
        if (rc < 0) return av_failure(msg("Cannot open the H.264 encoder"), rc);
        video_stream = avformat_new_stream(format, nullptr);
        if (!video_stream) return av_failure(msg("Cannot add the video stream"), AVERROR(ENOMEM));
        rc = avcodec_parameters_from_context(video_stream->codecpar, video);
        if (rc < 0) return av_failure(msg("Cannot add the video stream"), rc);
        video_stream->time_base = video->time_base;
        video_stream->avg_frame_rate = video->framerate;

        picture = av_frame_alloc();
        if (!picture) return av_failure(msg("Cannot set up the H.264 encoder"), AVERROR(ENOMEM));
        picture->format = video->pix_fmt;
        picture->width = video->width;
        picture->height = video->height;
        rc = av_frame_get_buffer(picture, 0);
        if (rc < 0) return av_failure(msg("Cannot set up the H.264 encoder"), rc);
        scaler = sws_getContext(video->width, video->height, AV_PIX_FMT_RGB24, video->width, video->height,
                                AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return msg("Cannot set up the picture conversion");
        return {};
    }

    RecordingStatus open_audio() {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return msg("The AAC encoder is not available");
        audio = avcodec_alloc_context3(codec);
        if (!audio) return av_failure(msg("Cannot set up the AAC encoder"), AVERROR(ENOMEM));
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = kMp4AudioRate;
        av_channel_layout_default(&audio->ch_layout, 2);
        audio->bit_rate = kMp4AudioBitRate;
        audio->time_base = AVRational{1, kMp4AudioRate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int rc = avcodec_open2(audio, codec, nullptr);
        if (rc < 0) return av_failure(msg("Cannot open the AAC encoder"), rc);
        audio_stream = avformat_new_stream(format, nullptr);
        if (!audio_stream) return av_failure(msg("Cannot add the audio stream"), AVERROR(ENOMEM));
        rc = avcodec_parameters_from_context(audio_stream->codecpar, audio);
        if (rc < 0) return av_failure(msg("Cannot add the audio stream"), rc);
        audio_stream->time_base = audio->time_base;

        sound = av_frame_alloc();
        if (!sound) return av_failure(msg("Cannot set up the AAC encoder"), AVERROR(ENOMEM));
        sound->format = audio->sample_fmt;
        sound->sample_rate = audio->sample_rate;
        sound->nb_samples = audio->frame_size;
        rc = av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        if (rc < 0) return av_failure(msg("Cannot set up the AAC encoder"), rc);
        rc = av_frame_get_buffer(sound, 0);
        if (rc < 0) return av_failure(msg("Cannot set up the AAC encoder"), rc);
        return {};
    }

    RecordingStatus write_failure(Message what, int rc) {
        if (sink.error) return msg("Cannot write {}: {}", path, platform::error_from_errno(sink.error).message);
        return av_failure(std::move(what), rc);
    }

    // Hands every packet the encoder has ready to the muxer.
    RecordingStatus drain(AVCodecContext* codec, AVStream* stream) {
        for (;;) {
            int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return av_failure(msg("Encoding failed"), rc);
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) return write_failure(msg("Cannot write the MP4 file"), rc);
        }
    }

    RecordingStatus encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        int rc = avcodec_send_frame(codec, frame);
        if (rc < 0) return av_failure(msg("Encoding failed"), rc);
        return drain(codec, stream);
    }

    static std::int64_t ticks_since(LiveClock::time_point start, LiveClock::time_point at) {
        return at <= start ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(at - start).count();
    }

    RecordingStatus write_picture(const RecordingPicture& p, LiveClock::time_point at) {
        if (p.width != width || p.height != height) return msg("Video standard changed during recording");
        if (p.pixels.size() != width * height * 3) return msg("Picture of the wrong size");
        // A picture arrives once it has been drawn whole: it began a slot
        // earlier, as did the sound that came with it.
        double ideal = static_cast<double>(ticks_since(start, at)) * frame_rate / 1e9 - 1.0;
        std::int64_t slot = std::max<std::int64_t>({std::llround(ideal), last_video_slot + 1, 0});
        if (static_cast<double>(slot) - ideal > kVideoMaxLeadSlots) return {};
        last_video_slot = slot;

        int rc = av_frame_make_writable(picture);
        if (rc < 0) return av_failure(msg("Encoding failed"), rc);
        const std::uint8_t* src[1] = {p.pixels.data()};
        const int src_stride[1] = {static_cast<int>(width * 3)};
        sws_scale(scaler, src, src_stride, 0, static_cast<int>(height), picture->data, picture->linesize);
        picture->pts = slot;
        return encode(video, video_stream, picture);
    }

    void put_resampled(const std::uint8_t* block, std::vector<std::int16_t>& out) {
        for (std::size_t i = 0; i < kAudioBlockFrames; ++i) {
            auto left = static_cast<std::int16_t>(block[4 * i] | (block[4 * i + 1] << 8));
            auto right = static_cast<std::int16_t>(block[4 * i + 2] | (block[4 * i + 3] << 8));
            resample_accumulator += kMp4AudioRate;
            while (resample_accumulator >= source_rate) {
                out.push_back(left);
                out.push_back(right);
                resample_accumulator -= source_rate;
            }
        }
    }

    void put_silence(std::int64_t frames) { pending.insert(pending.end(), static_cast<std::size_t>(frames) * 2, 0); }

    // Encodes whole AAC frames from the pending samples; with `all`, the rest too.
    RecordingStatus encode_pending(bool all) {
        const std::size_t frame = static_cast<std::size_t>(audio->frame_size);
        std::size_t used = 0;
        while (pending.size() / 2 - used >= frame || (all && pending.size() / 2 > used)) {
            std::size_t n = std::min(frame, pending.size() / 2 - used);
            int rc = av_frame_make_writable(sound);
            if (rc < 0) return av_failure(msg("Encoding failed"), rc);
            sound->nb_samples = static_cast<int>(n);
            auto* l = reinterpret_cast<float*>(sound->data[0]);
            auto* r = reinterpret_cast<float*>(sound->data[1]);
            for (std::size_t i = 0; i < n; ++i) {
                l[i] = pending[2 * (used + i)] / 32768.0f;
                r[i] = pending[2 * (used + i) + 1] / 32768.0f;
            }
            sound->pts = audio_encoded;
            audio_encoded += static_cast<std::int64_t>(n);
            used += n;
            if (auto st = encode(audio, audio_stream, sound); !st) return st;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(2 * used));
        return {};
    }

    RecordingStatus write_sound(const RecordingSound& s, LiveClock::time_point at) {
        static const AudioBlockCopy silence{};
        HeldSound h;
        std::uint64_t lost = gaps.lost_before(s.sequence);
        for (std::uint64_t i = 0; i < lost; ++i) put_resampled(silence.data(), h.samples);
        put_resampled(s.samples.data(), h.samples);
        h.arrival_end = ticks_since(start, at) * (kMp4AudioRate / 1000) / 1'000'000;
        held.push_back(std::move(h));
        if (held.size() <= kAudioHoldBlocks) return {};
        place_oldest_sound();
        return encode_pending(false);
    }

    // Puts the oldest held block on the line. How late each held block came,
    // were they laid end to end from where the line stands, tells where the
    // line should stand: the least late of them was held up least.
    void place_oldest_sound() {
        const std::int64_t line = audio_encoded + static_cast<std::int64_t>(pending.size() / 2);
        std::int64_t at = line;
        std::int64_t least_late = std::numeric_limits<std::int64_t>::max();
        for (const HeldSound& h : held) {
            least_late = std::min(least_late, h.arrival_end - h.frames() - at);
            at += h.frames();
        }
        HeldSound& oldest = held.front();
        std::int64_t skip = 0;
        if (!audio_started || least_late > kAudioGapSamples) {
            // The first block, or after a pause: silence up to where it belongs.
            if (least_late > 0) put_silence(least_late);
        } else if (const std::int64_t late = oldest.arrival_end - oldest.frames() - line; late < -kAudioLeadSamples) {
            // The device's sound runs ahead of the host's clock: the frames
            // beyond the lead are left out.
            skip = std::min(-late - kAudioLeadSamples, oldest.frames());
        }
        pending.insert(pending.end(), oldest.samples.begin() + static_cast<std::ptrdiff_t>(2 * skip),
                       oldest.samples.end());
        audio_started = true;
        held.pop_front();
    }

    RecordingStatus finish() {
        finished = true;
        while (!held.empty()) place_oldest_sound();
        RecordingStatus result = encode_pending(true);
        if (result) result = encode(audio, audio_stream, nullptr);
        if (result) result = encode(video, video_stream, nullptr);
        int rc = av_write_trailer(format);
        if (result && rc < 0) result = write_failure(msg("Cannot complete the MP4 file"), rc);
        avio_flush(io);
        if (result && sink.error) result = write_failure(msg("Cannot complete the MP4 file"), AVERROR(sink.error));
        int fd = sink.fd;
        sink.fd = -1;
        if (::close(fd) != 0 && result) {
            result = msg("Cannot write {}: {}", path, platform::error_from_errno(errno).message);
        }
        return result;
    }
};

Mp4Writer::Mp4Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Mp4Writer::~Mp4Writer() {
    if (impl_ && impl_->header_written && !impl_->finished) (void)impl_->finish();
}

Result<std::unique_ptr<Mp4Writer>, RecordingError> Mp4Writer::open(const std::string& path, std::size_t width,
                                                                   std::size_t height, std::uint32_t source_rate,
                                                                   LiveClock::time_point start) {
    // Failures come back as texts; the libraries' own chatter (the H.264
    // encoder's statistics) has no reader.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->width = width;
    impl->height = height;
    impl->source_rate = source_rate;
    impl->start = start;
    impl->frame_rate = mp4_frame_rate(height);
    if (auto st = impl->set_up(); !st) return st.error();
    return std::unique_ptr<Mp4Writer>(new Mp4Writer(std::move(impl)));
}

RecordingStatus Mp4Writer::write(const RecordingItem& item) {
    if (auto* p = std::get_if<RecordingPicture>(&item.payload)) return impl_->write_picture(*p, item.timestamp);
    return impl_->write_sound(std::get<RecordingSound>(item.payload), item.timestamp);
}

RecordingStatus Mp4Writer::finish() {
    if (impl_->finished) return {};
    return impl_->finish();
}

RecordingStatus mp4_write_recording(Mp4RecordingInputs in) {
    auto writer = Mp4Writer::open(in.path, in.width, in.height, in.source_rate, in.start);
    if (!writer) {
        in.setup_report.send(writer.error());
        return writer.error();
    }
    in.setup_report.send(std::nullopt);
    in.setup_report.reset();

    RecordingStatus result;
    while (auto item = in.queue.take()) {
        if (in.wav && *in.wav) {
            if (auto* s = std::get_if<RecordingSound>(&item->payload)) {
                if (auto st = wav_append(**in.wav, *s); !st) {
                    result = st.error().message;
                    break;
                }
            }
        }
        if (auto st = (*writer)->write(*item); !st) {
            result = st;
            break;
        }
    }
    // The receivers' next push finds the queue gone and closes their sink.
    in.queue.close();
    auto finished = (*writer)->finish();
    if (result && !finished) result = finished;
    return result;
}

}  // namespace varnwick
