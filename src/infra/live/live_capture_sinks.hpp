#pragma once
// What the live view's receivers hand to a replay buffer and to a running
// recording. The receivers call these on their own threads while holding a
// lock of theirs, for every picture (about 50 a second) and every sound block
// (about 250 a second): an implementation copies what it keeps and never
// waits for its consumer (a full queue drops, it does not block).
#include <cstddef>
#include <cstdint>
#include <span>

#include "infra/live/live_stream_units.hpp"
#include "infra/live/video_frame.hpp"

namespace varnwick {

class LiveReplaySink {
public:
    virtual ~LiveReplaySink() = default;
    // The packed picture: `height` lines of 192 bytes, 4-bit palette indices,
    // two pixels a byte with the low nibble on the left (see
    // video_frame_to_rgb).
    virtual void push_video(std::span<const std::uint8_t> packed, std::size_t height, LiveClock::time_point at) = 0;
    // `sequence` is the device's block number; a block the stream lost
    // arrives as silence (all zero) with the number it would have had.
    virtual void push_audio(AudioBlock block, std::uint16_t sequence, LiveClock::time_point at) = 0;
};

class LiveRecordingSink {
public:
    virtual ~LiveRecordingSink() = default;
    virtual void push_video(const VideoFrame& frame, LiveClock::time_point at) = 0;
    virtual void push_audio(AudioBlock block, std::uint16_t sequence, LiveClock::time_point at) = 0;
};

}  // namespace varnwick
