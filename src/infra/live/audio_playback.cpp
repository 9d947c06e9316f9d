/*
 * Turns queued 16-bit stereo frames into the device's sample format. Frames enter a locked queue,
 * are swapped into the callback's staging ring, then copied to its private ring and interpolated
 * from there. Both sides share an atomic generation number, odd while muted, whose change tells
 * the callback to discard what it holds. Each push first checks that the device still asks for
 * samples.
 */
#include "infra/live/audio_playback.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace varnwick {

namespace {

template <class T>
void store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::size_t sample_bytes(SampleFormat f) {
    switch (f) {
    case SampleFormat::I8:
    case SampleFormat::U8:
        return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
        return 2;
    case SampleFormat::I32:
    case SampleFormat::F32:
        return 4;
    }
    return 2;
}

// Unsigned formats rest at their midpoint, 128 or 32768, since zero is their lowest level.
void write_silence(SampleFormat f, std::span<std::uint8_t> out) {
    if (f == SampleFormat::U8) {
        std::fill(out.begin(), out.end(), std::uint8_t{128});
    } else if (f == SampleFormat::U16) {
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) store<std::uint16_t>(out.data() + i, 32768);
    } else {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
    }
}

// A level of 1.0 is full scale. The integer formats clamp because it would pass their top: for I8
// it gives 128 and is held at 127. F32 is stored unclamped.
void write_sample(SampleFormat f, std::uint8_t* p, float s) {
    switch (f) {
    case SampleFormat::I8:
        store<std::int8_t>(p, static_cast<std::int8_t>(std::clamp(s * 128.0f, -128.0f, 127.0f)));
        break;
    case SampleFormat::U8:
        store<std::uint8_t>(p, static_cast<std::uint8_t>(
                                   static_cast<std::int8_t>(std::clamp(s * 128.0f, -128.0f, 127.0f)) + 128));
        break;
    case SampleFormat::I16:
        store<std::int16_t>(p, static_cast<std::int16_t>(std::clamp(s * 32768.0f, -32768.0f, 32767.0f)));
        break;
    // Flipping the top bit maps the signed range to the unsigned one: 0.5 becomes 16384, then
    // 49152, and -1.0 becomes 0.
    case SampleFormat::U16:
        store<std::uint16_t>(p, static_cast<std::uint16_t>(
                                    static_cast<std::uint16_t>(static_cast<std::int16_t>(
                                        std::clamp(s * 32768.0f, -32768.0f, 32767.0f))) ^ 0x8000u));
        break;
    case SampleFormat::I32: {
        // A float cannot hold 2147483647 exactly, so this is scaled and clamped in double.
        const double v = std::trunc(static_cast<double>(s) * 2147483648.0);
        store<std::int32_t>(p, static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)));
        break;
    }
    case SampleFormat::F32:
        store<float>(p, s);
        break;
    }
}

}  // namespace

void FrameRing::push(StereoFrame f) {
    if (size_ == frames_.size()) drop_front(1);
    // The slot wraps round: with the head at 8190 and three frames held, it is 8193 % 8192 = 1.
    frames_[(head_ + size_) % frames_.size()] = f;
    ++size_;
}

void FrameRing::drop_front(std::size_t n) {
    n = std::min(n, size_);
    head_ = (head_ + n) % frames_.size();
    size_ -= n;
}

void FrameRing::swap(FrameRing& o) noexcept {
    frames_.swap(o.frames_);
    std::swap(head_, o.head_);
    std::swap(size_, o.size_);
}

void playback_output_callback(OutputFillState& st, std::span<std::uint8_t> out) {
    PlaybackQueue& q = *st.queue;
    q.callback_count.fetch_add(1);
    const SampleFormat fmt_ = st.format.format;
    // Silence goes in first, so the early returns below leave valid output, and channels past the
    // second stay quiet.
    write_silence(fmt_, out);
    const std::uint32_t g = q.mute_generation.load();
    // Comparing the whole number, not just its parity, also catches a mute and unmute between two
    // callbacks, when 0 has become 2.
    if (g != st.seen_generation) {
        st.ring.clear();
        st.position = 0.0;
        st.started = false;
        st.seen_generation = g;
    }
    if (g & 1u) return;
    // If the lock is taken, the frames wait for the next callback. Staging is empty here, so the
    // swap leaves an empty queue behind.
    if (q.frames_lock.try_lock()) {
        q.frames.swap(st.staging);
        q.frames_lock.unlock();
    }
    for (std::size_t i = 0; i < st.staging.size(); ++i) st.ring.push(st.staging[i]);
    st.staging.clear();

    const std::size_t bytes = sample_bytes(fmt_);
    const std::size_t c = st.format.channels;
    const std::size_t n = out.size() / bytes;
    const std::uint32_t source = q.source_rate.load();
    const double ratio = static_cast<double>(source) / static_cast<double>(st.format.rate);
    // For 480 frames at 48000 Hz from 47983 Hz the target is about 479.8 + 1152 = 1631.8 frames.
    // The cap of 8190 stays below the ring's 8192, so the start level can be reached.
    const double target = std::min(static_cast<double>(n / c) * ratio + 1152.0, 8190.0);
    if (!st.started && target > static_cast<double>(st.ring.size())) return;
    st.started = true;
    const std::size_t whole = n / c;
    if (whole == 0) return;
    // A ring above its target is read faster, one below it slower. At 47983 Hz a surplus of 500
    // frames gives 500 / 191932, about 0.0026; from about 768 frames on, the 0.004 limit holds.
    const double drift = std::clamp((static_cast<double>(st.ring.size()) - target) / (4.0 * source), -0.004, 0.004);
    const double step = ratio * (1.0 + drift);
    for (std::size_t i = 0; i < whole; ++i) {
        // Interpolation needs two frames. When they run out, the rest of the buffer stays silent
        // and playback waits for the ring to reach its target again.
        if (st.ring.size() < 2) {
            st.started = false;
            st.position = 0.0;
            return;
        }
        const StereoFrame a = st.ring[0];
        const StereoFrame b = st.ring[1];
        const auto t = static_cast<float>(st.position);
        const float left = ((static_cast<float>(b.left - a.left)) * t + a.left) * (1.0f / 32768.0f);
        const float right = ((static_cast<float>(b.right - a.right)) * t + a.right) * (1.0f / 32768.0f);
        std::uint8_t* frame = out.data() + i * c * bytes;
        if (c == 1) {
            write_sample(fmt_, frame, (left + right) * 0.5f);
        } else {
            write_sample(fmt_, frame, left);
            write_sample(fmt_, frame + bytes, right);
        }
        // Only whole frames leave the ring; the fraction is the next mixing weight. With a step of
        // 1.088, a position of 0.95 becomes 2.038: two frames go and 0.038 remains.
        st.position += step;
        const double k = std::floor(st.position);
        st.position -= k;
        st.ring.drop_front(static_cast<std::size_t>(k));
    }
}

Result<std::unique_ptr<AudioOutput>, Message> playback_open(AudioBackend& backend) {
    auto output = std::make_unique<AudioOutput>();
    output->queue = std::make_shared<PlaybackQueue>();
    // The stream's format is known only once it is open; its callback runs
    // only after start(), so the fill state is put in place in between.
    auto fill_state = std::make_shared<OutputFillState*>(nullptr);
    auto opened = backend.open_default([fill_state](std::span<std::uint8_t> out) {
        if (*fill_state) playback_output_callback(**fill_state, out);
    });
    if (!opened) return Message::outside(opened.error());
    const OutputFormat format = (*opened)->format();
    // The callback divides by both values, so a zero has to be refused before start().
    if (format.rate == 0 || format.channels == 0) return msg("The audio output device reported an invalid format.");
    output->fill = std::make_unique<OutputFillState>(output->queue, format);
    *fill_state = output->fill.get();
    output->stream = std::move(*opened);
    if (auto started = output->stream->start(); !started) return Message::outside(started.error());
    output->seen_at = std::chrono::steady_clock::now();
    return output;
}

Result<void, Message> playback_check_alive(AudioOutput& output) {
    const auto now = std::chrono::steady_clock::now();
    const std::uint32_t count = output.queue->callback_count.load();
    // Only a difference matters, so the counter may wrap past its maximum.
    if (count != output.seen_count) {
        output.seen_count = count;
        output.seen_at = now;
    } else if (now - output.seen_at >= std::chrono::seconds(4)) {
        return msg("The audio output device stopped requesting samples.");
    }
    if (output.stream && output.stream->lost()) {
        std::lock_guard lk(output.queue->error_lock);
        output.queue->error_text =
            msg("Audio playback failed: {}",
                msg("The requested device is no longer available. For example, it has been unplugged."));
    }
    std::lock_guard lk(output.queue->error_lock);
    if (output.queue->error_text) return *output.queue->error_text;
    return {};
}

// While muted, blocks are dropped but count as delivered, so the receive loop goes on. Frame i
// starts at byte 4 * i, so a block must hold at least 768 bytes.
Result<void, Message> playback_push_block(AudioOutput& output, AudioBlock block) {
    if (auto alive = playback_check_alive(output); !alive) return alive;
    PlaybackQueue& q = *output.queue;
    if (q.mute_generation.load() & 1u) return {};
    std::lock_guard lk(q.frames_lock);
    for (std::size_t i = 0; i < 192; ++i) {
        StereoFrame f;
        std::memcpy(&f.left, block.data() + i * 4, 2);
        std::memcpy(&f.right, block.data() + i * 4 + 2, 2);
        q.frames.push(f);
    }
    return {};
}

void playback_set_mute(AudioOutput& output, bool muted) {
    PlaybackQueue& q = *output.queue;
    // Stepping the number when the state already matches would flip the parity the wrong way.
    if (static_cast<bool>(q.mute_generation.load() & 1u) == muted) return;
    std::lock_guard lk(q.frames_lock);
    q.frames.clear();
    q.mute_generation.store(q.mute_generation.load() + 1);
}

}  // namespace varnwick
