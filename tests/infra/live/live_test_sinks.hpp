#pragma once
// Capture sinks for the live view's tests: they keep what the receivers hand
// over and check that each sound block is either the simulator's block with
// that number or silence.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "infra/live/audio_playback.hpp"
#include "infra/live/live_capture_sinks.hpp"

namespace varnwick::test {

struct LiveSoundEntry {
    std::uint16_t sequence;
    bool silent;
    bool matches;  // the simulator's content for this number
};

class LiveCollectingSink final : public LiveReplaySink, public LiveRecordingSink {
public:
    void push_video(std::span<const std::uint8_t> packed, std::size_t height, LiveClock::time_point) override {
        std::lock_guard lk(lock_);
        if (packed.size() == height * kVideoPackedLine) ++packed_pictures_;
    }
    void push_video(const VideoFrame& frame, LiveClock::time_point) override {
        std::lock_guard lk(lock_);
        if (frame.pixels.size() == frame.width * frame.height * 3) ++rgb_pictures_;
    }
    void push_audio(AudioBlock block, std::uint16_t sequence, LiveClock::time_point) override {
        const bool silent = std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
        bool matches = true;
        for (std::size_t i = 0; i < 192 && matches; ++i) {
            std::uint16_t left, right;
            std::memcpy(&left, block.data() + i * 4, 2);
            std::memcpy(&right, block.data() + i * 4 + 2, 2);
            matches = right == sequence && left == static_cast<std::uint16_t>(sequence * 192u + i);
        }
        std::lock_guard lk(lock_);
        sound_.push_back({sequence, silent, matches});
    }
    std::size_t packed_pictures() const {
        std::lock_guard lk(lock_);
        return packed_pictures_;
    }
    std::size_t rgb_pictures() const {
        std::lock_guard lk(lock_);
        return rgb_pictures_;
    }
    std::vector<LiveSoundEntry> sound() const {
        std::lock_guard lk(lock_);
        return sound_;
    }

private:
    mutable std::mutex lock_;
    std::size_t packed_pictures_ = 0;
    std::size_t rgb_pictures_ = 0;
    std::vector<LiveSoundEntry> sound_;
};

// SDL's dummy driver: it asks for samples like a device and plays nothing,
// so no test reaches the machine's real sound output.
inline void live_use_silent_sound_driver() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

}  // namespace varnwick::test
