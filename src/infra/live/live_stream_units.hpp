#pragma once
// The units both the receivers and the recorder count in: the clock that
// stamps every picture and sound block, and the device's sound block.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnwick {

using LiveClock = std::chrono::steady_clock;

// 192 stereo frames, each a signed 16-bit little-endian left then right
// sample, at 47983 Hz (PAL) or 47940 Hz (NTSC).
inline constexpr std::size_t kAudioBlockBytes = 768;
inline constexpr std::size_t kAudioBlockFrames = kAudioBlockBytes / 4;
// A block as the receivers hand it on; whoever keeps it copies it.
using AudioBlock = std::span<const std::uint8_t, kAudioBlockBytes>;

}  // namespace varnwick
