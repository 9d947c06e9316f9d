/*
 * Collects picture datagrams in one frame buffer and tells the caller when a picture is whole. A
 * two-word bit mask records which 4-line chunks of the current frame number have arrived, so they
 * may come in any order. The buffer is reused, so packed() must be read before the next add().
 */
#include "infra/live/video_assembly.hpp"

#include <cstring>

#include "infra/live/video_frame.hpp"

namespace varnwick {

namespace {

constexpr std::uint8_t kFixedHeader[6] = {0x80, 0x01, 0x04, 0x04, 0x00, 0x00};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

VideoAssembly::VideoAssembly() : frame_(kVideoPalLines * kVideoPackedLine, 0) {}

bool VideoAssembly::mask_is_first(std::size_t chunks) const {
    // Shifting a 64-bit value by 64 is undefined, hence the split: 240 lines are 60 chunks, all in
    // the low word; 272 are 68, filling it and four bits of the high one.
    const std::uint64_t low = chunks >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << chunks) - 1;
    const std::uint64_t high = chunks > 64 ? (std::uint64_t{1} << (chunks - 64)) - 1 : 0;
    return mask_[0] == low && mask_[1] == high;
}

std::size_t VideoAssembly::add(std::span<const std::uint8_t> d) {
    if (d.size() != kVideoPacketSize || std::memcmp(d.data() + 6, kFixedHeader, sizeof kFixedHeader) != 0) return 0;
    const std::uint16_t frame = le16(d.data() + 2);
    const std::uint16_t word = le16(d.data() + 4);
    const std::size_t line = word & 0x7FFF;
    const bool last = (word & 0x8000) != 0;
    if (line % 4 != 0 || line >= 269) return 0;
    if (last && line != 236 && line != 268) return 0;

    if (assembling_ && frame != current_) {
        // The difference wraps at 16 bits: after frame 65535, frame 2 is 3 ahead and accepted,
        // while 65535 after 2 is 65533 ahead and counts as stale.
        if (static_cast<std::uint16_t>(frame - current_) >= 0x8000) return 0;
    }
    if (!assembling_ || frame != current_) {
        current_ = frame;
        mask_ = {};
        last_seen_ = false;
    }
    const std::size_t chunk = line / 4;
    if (chunk_seen(chunk)) return 0;
    mask_[chunk / 64] |= std::uint64_t{1} << (chunk % 64);
    assembling_ = true;
    std::memcpy(frame_.data() + line * kVideoPackedLine, d.data() + 12, 4 * kVideoPackedLine);
    if (last) end_line_ = line + 4;
    std::size_t done = 0;
    if (last || last_seen_) {
        if (mask_is_first(end_line_ / 4)) done = end_line_;
        last_seen_ = true;
    }
    return done;
}

}  // namespace varnwick
