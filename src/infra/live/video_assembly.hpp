#pragma once
// Puts the device's 780-byte picture datagrams together into whole packed
// pictures. A picture is complete only when every 4-line chunk up to its last
// line arrived and no chunk beyond it; anything else is never handed out, so
// a picture is never shown torn.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnwick {

inline constexpr std::size_t kVideoPacketSize = 780;

class VideoAssembly {
public:
    VideoAssembly();

    // The line count (240 or 272) when this datagram completed a picture,
    // else 0. Malformed, stale and duplicate datagrams change nothing.
    std::size_t add(std::span<const std::uint8_t> datagram);
    // A silence in the stream: the picture in hand is given up.
    void abandon() { assembling_ = false; }
    // The packed picture just completed (lines × 192 bytes).
    std::span<const std::uint8_t> packed(std::size_t lines) const { return {frame_.data(), lines * 192}; }

private:
    bool chunk_seen(std::size_t chunk) const { return (mask_[chunk / 64] >> (chunk % 64)) & 1u; }
    bool mask_is_first(std::size_t chunks) const;

    std::vector<std::uint8_t> frame_;
    std::array<std::uint64_t, 2> mask_{};
    bool assembling_ = false;
    bool last_seen_ = false;
    std::uint16_t current_ = 0;
    std::size_t end_line_ = 0;
};

}  // namespace varnwick
