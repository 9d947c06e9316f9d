#pragma once
// One timed picture or sound block on its way from the receivers to a
// recording's encoder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "infra/live/live_stream_units.hpp"
#include "infra/live/video_frame.hpp"

namespace varnwick {

// A sound block kept in its own storage (the receivers' blocks are views).
using AudioBlockCopy = std::array<std::uint8_t, kAudioBlockBytes>;

// The device's sound rates: the picture's height tells the standard.
inline constexpr std::uint32_t kPalAudioRate = 47983;
inline constexpr std::uint32_t kNtscAudioRate = 47940;
inline constexpr std::size_t kNtscHeight = kVideoNtscLines;
inline std::uint32_t source_audio_rate(std::size_t height) {
    return height == kNtscHeight ? kNtscAudioRate : kPalAudioRate;
}

// The picture as the receivers show it: RGB, 3 bytes a pixel.
using RecordingPicture = VideoFrame;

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
