#pragma once
// Plays the C64's stereo sound on the default sound output. The receive
// thread queues 192-frame blocks; the output's callback takes them without
// ever waiting, resamples them from the C64 rate to the device rate with a
// step that drifts slowly so that its ring stays near a small target, and
// writes the device's sample format. A watchdog notices an output that
// stopped asking for samples or disappeared.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/live/live_capture_sinks.hpp"
#include "platform/audio_out.hpp"

namespace varnwick {

inline constexpr std::size_t kPlaybackQueueFrames = 8192;
inline constexpr std::uint32_t kPalSoundRate = 47983;
inline constexpr std::uint32_t kNtscSoundRate = 47940;

struct StereoFrame {
    std::int16_t left = 0;
    std::int16_t right = 0;
};

// A queue with room for its bound allocated once, so pushes never allocate.
class FrameRing {
public:
    FrameRing() : frames_(kPlaybackQueueFrames) {}
    std::size_t size() const { return size_; }
    const StereoFrame& operator[](std::size_t i) const { return frames_[(head_ + i) % frames_.size()]; }
    void push(StereoFrame f);  // drops the oldest when full
    void drop_front(std::size_t n);
    void clear() { head_ = size_ = 0; }
    void swap(FrameRing& o) noexcept;

private:
    std::vector<StereoFrame> frames_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

struct PlaybackQueue {
    std::mutex error_lock;
    std::optional<Message> error_text;
    std::mutex frames_lock;
    FrameRing frames;
    std::atomic<std::uint32_t> mute_generation{0};
    std::atomic<std::uint32_t> source_rate{kPalSoundRate};
    std::atomic<std::uint32_t> callback_count{0};
};

// The callback's own state; only the output's callback thread touches it.
struct OutputFillState {
    explicit OutputFillState(std::shared_ptr<PlaybackQueue> q, OutputFormat f) : queue(std::move(q)), format(f) {}
    FrameRing ring;
    double position = 0.0;
    bool started = false;
    FrameRing staging;
    std::shared_ptr<PlaybackQueue> queue;
    OutputFormat format;
    std::uint32_t seen_generation = 0;
};

// The data callback: fills `out` (bytes of the device's format) completely.
void playback_output_callback(OutputFillState& state, std::span<std::uint8_t> out);

struct AudioOutput {
    std::shared_ptr<PlaybackQueue> queue;
    // The fill state lives as long as the stream that calls into it.
    std::unique_ptr<OutputFillState> fill;
    std::unique_ptr<AudioStream> stream;
    std::uint32_t seen_count = 0;
    std::chrono::steady_clock::time_point seen_at = std::chrono::steady_clock::now();
};

// Opens and starts the default output.
Result<std::unique_ptr<AudioOutput>, Message> playback_open(AudioBackend& backend);
Result<void, Message> playback_check_alive(AudioOutput& output);
Result<void, Message> playback_push_block(AudioOutput& output, AudioBlock block);
void playback_set_mute(AudioOutput& output, bool muted);

}  // namespace varnwick
