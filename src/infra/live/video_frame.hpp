#pragma once
// One C64 picture: the packed 4-bit form the device sends (two pixels a
// byte, the low nibble on the left) and its RGB form. The height alone tells
// PAL (272 lines) from NTSC (240).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnwick {

inline constexpr std::size_t kVideoWidth = 384;
inline constexpr std::size_t kVideoPackedLine = kVideoWidth / 2;
inline constexpr std::size_t kVideoPalLines = 272;
inline constexpr std::size_t kVideoNtscLines = 240;

struct VicColour {
    std::uint8_t r, g, b;
};

extern const std::array<VicColour, 16> kVicPalette;

struct VideoFrame {
    // 3 bytes a pixel (red, green, blue), rows top to bottom, no padding.
    std::vector<std::uint8_t> pixels;
    std::size_t width = kVideoWidth;
    std::size_t height = 0;
};

// Height = bytes / 192, whole lines only.
VideoFrame video_frame_to_rgb(std::span<const std::uint8_t> packed);

}  // namespace varnwick
