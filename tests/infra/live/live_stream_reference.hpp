#pragma once
// The pictures and sound blocks the device simulator sends (see
// tests/support/ultimate_simulator_streams.py), rebuilt here so that a test
// can check what a receiver produced without knowing which packets arrived.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "infra/live/video_frame.hpp"

namespace varnwick::test {

inline std::uint8_t live_reference_index(std::uint16_t frame, std::size_t x, std::size_t y) {
    const std::size_t bar = x / 24;
    if (y < 8) return ((frame >> bar) & 1u) ? 1 : 6;
    return static_cast<std::uint8_t>((bar + y + frame) % 16);
}

// The frame number an RGB picture of the simulator shows in its bars.
inline std::uint16_t live_reference_frame_number(const VideoFrame& f) {
    std::uint16_t n = 0;
    for (std::size_t bar = 0; bar < 16; ++bar) {
        const std::uint8_t* px = f.pixels.data() + (bar * 24 + 12) * 3;
        if (px[0] == kVicPalette[1].r && px[1] == kVicPalette[1].g && px[2] == kVicPalette[1].b)
            n = static_cast<std::uint16_t>(n | (1u << bar));
    }
    return n;
}

inline std::vector<std::uint8_t> live_reference_packed(std::uint16_t frame, std::size_t lines) {
    std::vector<std::uint8_t> packed(lines * kVideoPackedLine);
    for (std::size_t y = 0; y < lines; ++y)
        for (std::size_t k = 0; k < kVideoPackedLine; ++k) {
            const std::uint8_t c = live_reference_index(frame, 2 * k, y);
            packed[y * kVideoPackedLine + k] = static_cast<std::uint8_t>(c | (c << 4));
        }
    return packed;
}

// One picture datagram as the device sends it.
inline std::vector<std::uint8_t> live_video_packet(std::uint16_t frame, std::size_t line, bool last,
                                                   std::span<const std::uint8_t> packed) {
    std::vector<std::uint8_t> d(780, 0);
    const std::uint16_t word = static_cast<std::uint16_t>(line | (last ? 0x8000u : 0u));
    d[2] = frame & 0xFF;
    d[3] = frame >> 8;
    d[4] = word & 0xFF;
    d[5] = word >> 8;
    const std::uint8_t fixed[6] = {0x80, 0x01, 0x04, 0x04, 0x00, 0x00};
    std::memcpy(d.data() + 6, fixed, 6);
    std::memcpy(d.data() + 12, packed.data() + line * kVideoPackedLine, 768);
    return d;
}

}  // namespace varnwick::test
