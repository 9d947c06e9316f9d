/*
 * Expands packed pictures to RGB through a sixteen-colour table indexed by each nibble.
 */
#include "infra/live/video_frame.hpp"

namespace varnwick {

const std::array<VicColour, 16> kVicPalette{{
    {0x00, 0x00, 0x00}, {0xEF, 0xEF, 0xEF}, {0x8D, 0x2F, 0x34}, {0x6A, 0xD4, 0xCD},
    {0x98, 0x35, 0xA4}, {0x4C, 0xB4, 0x42}, {0x2C, 0x29, 0xB1}, {0xEF, 0xEF, 0x5D},
    {0x98, 0x4E, 0x20}, {0x5B, 0x38, 0x00}, {0xD1, 0x67, 0x6D}, {0x4A, 0x4A, 0x4A},
    {0x7B, 0x7B, 0x7B}, {0x9F, 0xEF, 0x93}, {0x6D, 0x6A, 0xEF}, {0xB2, 0xB2, 0xB2},
}};

VideoFrame video_frame_to_rgb(std::span<const std::uint8_t> packed) {
    VideoFrame frame;
    // The division drops a partial last line: 200 bytes give height 1, and only the first 192 are
    // read.
    frame.height = packed.size() / kVideoPackedLine;
    const std::size_t bytes = frame.height * kVideoPackedLine;
    // Each packed byte becomes two pixels of three bytes, so 272 lines grow from 52224 to 313344
    // bytes.
    frame.pixels.resize(bytes * 2 * 3);
    std::uint8_t* out = frame.pixels.data();
    for (std::size_t i = 0; i < bytes; ++i) {
        const VicColour& left = kVicPalette[packed[i] & 0x0F];
        const VicColour& right = kVicPalette[packed[i] >> 4];
        out[0] = left.r;
        out[1] = left.g;
        out[2] = left.b;
        out[3] = right.r;
        out[4] = right.g;
        out[5] = right.b;
        out += 6;
    }
    return frame;
}

}  // namespace varnwick
