#pragma once
// One timed picture or sound block on its way from the receivers to a
// recording's encoder.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "infra/live/live_capture_sinks.hpp"

namespace varnwick {

// A sound block as the receivers hand it over, kept: 192 stereo frames of
// signed 16-bit little-endian samples, left then right.
inline constexpr std::size_t kAudioBlockFrames = kAudioBlockBytes / 4;
using AudioBlockCopy = std::array<std::uint8_t, kAudioBlockBytes>;

// The device's sound rates: the picture's height tells the standard.
inline constexpr std::uint32_t kPalAudioRate = 47983;
inline constexpr std::uint32_t kNtscAudioRate = 47940;
inline constexpr std::size_t kNtscHeight = 240;
inline std::uint32_t source_audio_rate(std::size_t height) {
    return height == kNtscHeight ? kNtscAudioRate : kPalAudioRate;
}

// RGB, 3 bytes a pixel, rows top to bottom.
struct RecordingPicture {
    std::vector<std::uint8_t> rgb;
    std::size_t width = 0;
    std::size_t height = 0;
};

struct RecordingSound {
    AudioBlockCopy samples{};
    // The device's packet number (16 bits, wrapping): missing numbers are
    // sound that was lost and becomes silence.
    std::uint16_t sequence = 0;
};

struct RecordingItem {
    LiveClock::time_point timestamp;
    std::variant<RecordingPicture, RecordingSound> payload;
};

}  // namespace varnwick
