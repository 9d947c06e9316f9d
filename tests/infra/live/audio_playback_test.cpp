/*
 * Drives the playback side of the live audio by hand, with no sound device and no thread. A rig
 * opens an output on a fake backend, which keeps a pointer to the stream it handed over. Tests
 * push blocks of 192 stereo frames in at one end and call the stream's fill at the other, then
 * read the samples out of the returned bytes. Since both ends run on the test's thread, the amount
 * queued at each fill is known exactly, and so is whether sound or silence is due.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "infra/live/audio_playback.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;

namespace {

// An output that never plays by itself: the test calls its fill.
class HandDrivenStream final : public AudioStream {
public:
    HandDrivenStream(OutputFormat f, AudioFill fill, std::shared_ptr<std::atomic<bool>> gone)
        : format_(f), fill_(std::move(fill)), gone_(std::move(gone)) {}
    OutputFormat format() const override { return format_; }
    Result<void, std::string> start() override { return {}; }
    bool lost() const override { return gone_->load(); }
    void run(std::span<std::uint8_t> out) { fill_(out); }

private:
    // The layout the stream claims to have. It decides how the bytes passed to run are to be
    // filled, so the length of that buffer has to be worked out from it.
    OutputFormat format_;
    AudioFill fill_;
    // Shared with the backend, so that a test can make the device vanish after the stream itself
    // has been handed over to the output.
    std::shared_ptr<std::atomic<bool>> gone_;
};

class HandDrivenBackend final : public AudioBackend {
public:
    explicit HandDrivenBackend(OutputFormat f) : format_(f) {}
    Result<std::unique_ptr<AudioStream>, std::string> open_default(AudioFill fill) override {
        // Each stream gets a copy of the same flag pointer; the fill is moved in and can then be
        // reached through run alone.
        auto s = std::make_unique<HandDrivenStream>(format_, std::move(fill), gone);
        stream = s.get();
        return std::unique_ptr<AudioStream>(std::move(s));
    }
    OutputFormat format_;
    // Not owned: the stream belongs to whoever called open_default, and this pointer is good for
    // as long as that owner keeps it. It is null until the first open.
    HandDrivenStream* stream = nullptr;
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
};

// Builds 192 frames of interleaved 16-bit samples, left at byte i * 4 and right at i * 4 + 2, so
// the last frame ends at byte 768.
std::array<std::uint8_t, kAudioBlockBytes> constant_block(std::int16_t left, std::int16_t right) {
    std::array<std::uint8_t, kAudioBlockBytes> b{};
    for (std::size_t i = 0; i < 192; ++i) {
        std::memcpy(b.data() + i * 4, &left, 2);
        std::memcpy(b.data() + i * 4 + 2, &right, 2);
    }
    return b;
}

// Holds a backend and the output opened on it. The output is declared last and so is destroyed
// first, while the backend it was opened on still exists.
struct PlaybackRig {
    explicit PlaybackRig(OutputFormat f) : backend(f) {
        auto opened = playback_open(backend);
        EXPECT_TRUE(opened.ok());
        output = std::move(*opened);
    }
    void push(std::size_t blocks, std::int16_t left = 8192, std::int16_t right = -8192) {
        const auto b = constant_block(left, right);
        // A refused block fails the test here, so tests that push past a limit also check that the
        // push itself still succeeds.
        for (std::size_t i = 0; i < blocks; ++i) ASSERT_TRUE(playback_push_block(*output, AudioBlock(b)).ok());
    }
    std::vector<std::uint8_t> fill(std::size_t bytes) {
        // The odd starting value shows up any byte the fill leaves unwritten: 0xAB is not silence
        // in any of the formats tested.
        std::vector<std::uint8_t> out(bytes, 0xAB);
        backend.stream->run(out);
        return out;
    }
    HandDrivenBackend backend;
    std::unique_ptr<AudioOutput> output;
};

// The index counts samples of T, not frames or bytes: in stereo, 0 is the first left and 1 the
// first right sample. Copying the bytes avoids reading a T at an unaligned address. There is no
// bounds check.
template <class T>
T playback_sample_at(const std::vector<std::uint8_t>& buf, std::size_t i) {
    T v;
    std::memcpy(&v, buf.data() + i * sizeof(T), sizeof(T));
    return v;
}

TEST(AudioPlayback, StaysSilentUntilTheTargetIsBufferedThenPlays) {
    PlaybackRig rig({48000, 2, SampleFormat::I16});
    rig.push(8);  // 1536 frames: below the target of about 1632 for 480 frames
    auto quiet = rig.fill(480 * 2 * 2);
    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(playback_sample_at<std::int16_t>(quiet, i), 0);
    // Ten blocks now make 1920 frames, past the target, so the next fill of 480 frames plays from
    // the first frame queued.
    rig.push(2);
    auto loud = rig.fill(480 * 2 * 2);
    EXPECT_EQ(playback_sample_at<std::int16_t>(loud, 0), 8192);
    EXPECT_EQ(playback_sample_at<std::int16_t>(loud, 1), -8192);
    EXPECT_EQ(playback_sample_at<std::int16_t>(loud, 959), -8192);
}

TEST(AudioPlayback, WritesEveryDeviceLayoutAndFormat) {
    struct Case {
        OutputFormat format;
        std::size_t bytes;  // of the buffer
        // samples expected at the start of the buffer and the silence the
        // buffer's incomplete last frame keeps
        std::vector<double> first;
        double silence;
    };
    // Expected values follow from 8192 and -8192. For U8, 8192 / 256 = 32, plus the midpoint 128;
    // for F32, 8192 / 32768 = 0.25; for I32, 8192 * 65536 = 536870912. With six channels the four
    // extra ones stay silent, and the seventh value opens the second frame. All sizes but the mono
    // one end in a part of a frame.
    const std::vector<Case> cases{
        {{48000, 1, SampleFormat::I16}, 200, {0, 0}, 0},              // (L + R) / 2
        {{48000, 6, SampleFormat::I16}, 6 * 2 * 10 + 4, {8192, -8192, 0, 0, 0, 0, 8192}, 0},
        {{48000, 2, SampleFormat::U16}, 2 * 2 * 10 + 2, {8192 + 32768, -8192 + 32768}, 32768},
        {{48000, 2, SampleFormat::U8}, 2 * 10 + 1, {32 + 128, -32 + 128}, 128},
        {{48000, 2, SampleFormat::I8}, 2 * 10 + 1, {32, -32}, 0},
        {{48000, 2, SampleFormat::F32}, 4 * 2 * 10 + 4, {0.25, -0.25}, 0},
        {{48000, 2, SampleFormat::I32}, 4 * 2 * 10 + 4, {536870912.0, -536870912.0}, 0},
    };
    for (const auto& c : cases) {
        PlaybackRig rig(c.format);
        rig.push(12);
        const auto out = rig.fill(c.bytes);
        auto at = [&](std::size_t i) -> double {
            switch (c.format.format) {
            case SampleFormat::I8: return playback_sample_at<std::int8_t>(out, i);
            case SampleFormat::U8: return playback_sample_at<std::uint8_t>(out, i);
            case SampleFormat::I16: return playback_sample_at<std::int16_t>(out, i);
            case SampleFormat::U16: return playback_sample_at<std::uint16_t>(out, i);
            case SampleFormat::I32: return playback_sample_at<std::int32_t>(out, i);
            case SampleFormat::F32: return playback_sample_at<float>(out, i);
            }
            return 0;
        };
        const std::size_t width = c.format.format == SampleFormat::I8 || c.format.format == SampleFormat::U8 ? 1
                                  : c.format.format == SampleFormat::I16 || c.format.format == SampleFormat::U16 ? 2
                                                                                                               : 4;
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_DOUBLE_EQ(at(i), c.first[i]) << "channels " << c.format.channels << " sample " << i;
        // 124 bytes of six-channel I16 are 62 samples, which is ten frames and two samples over;
        // sample 61 must then be silence. Mono has no incomplete frame and skips this.
        if (c.bytes / width % c.format.channels != 0) {
            EXPECT_DOUBLE_EQ(at(c.bytes / width - 1), c.silence);
        }
    }
}

TEST(AudioPlayback, MutingEmptiesTheQueueAndDiscardsBlocksUntilUnmuted) {
    PlaybackRig rig({48000, 2, SampleFormat::I16});
    rig.push(12);
    playback_set_mute(*rig.output, true);
    rig.push(12);
    // Calls are counted while muted too, which keeps a muted output from looking like a device
    // that stopped asking.
    const std::uint32_t before = rig.output->queue->callback_count.load();
    auto muted = rig.fill(480 * 4);
    EXPECT_EQ(rig.output->queue->callback_count.load(), before + 1);
    EXPECT_EQ(playback_sample_at<std::int16_t>(muted, 0), 0);
    playback_set_mute(*rig.output, false);
    // What was queued before and while muted is gone: a fresh pre-buffer.
    rig.push(8);
    EXPECT_EQ(playback_sample_at<std::int16_t>(rig.fill(480 * 4), 0), 0);
    rig.push(2);
    EXPECT_EQ(playback_sample_at<std::int16_t>(rig.fill(480 * 4), 0), 8192);
}

TEST(AudioPlayback, TheQueueNeverHoldsMoreThanItsBound) {
    PlaybackRig rig({48000, 2, SampleFormat::I16});
    // 100 blocks are 19200 frames, more than the bound. Every push succeeds all the same, and the
    // queue ends up exactly full.
    rig.push(100);
    std::lock_guard lk(rig.output->queue->frames_lock);
    EXPECT_EQ(rig.output->queue->frames.size(), kPlaybackQueueFrames);
}

TEST(AudioPlayback, TheWatchdogReportsASilentOrVanishedDevice) {
    PlaybackRig rig({48000, 2, SampleFormat::I16});
    EXPECT_TRUE(playback_check_alive(*rig.output).ok());
    // Moves the last sign of life five seconds back instead of waiting for the limit to pass.
    rig.output->seen_at -= 5s;
    auto stuck = playback_check_alive(*rig.output);
    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(test::english(stuck.error()), "The audio output device stopped requesting samples.");
    // One call within the four seconds keeps it alive.
    rig.fill(480 * 4);
    EXPECT_TRUE(playback_check_alive(*rig.output).ok());

    rig.backend.gone->store(true);
    const std::string gone =
        "Audio playback failed: The requested device is no longer available. For example, it has been unplugged.";
    // Asked twice, because a lost device must go on being reported with the same words, not just
    // the first time.
    for (int i = 0; i < 2; ++i) {
        auto r = playback_check_alive(*rig.output);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(test::english(r.error()), gone);
    }
    EXPECT_FALSE(playback_push_block(*rig.output, AudioBlock(constant_block(1, 1))).ok());
}

}  // namespace
