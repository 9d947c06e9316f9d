#pragma once
// A freshly formatted 1541 disk, built by hand for tests and benchmarks.
#include <cstdint>
#include <vector>

#include "infra/d64/format.hpp"

namespace varnwick::testing {

// Byte offset of (track, sector) in a D64 (the zones do not depend on length).
inline std::size_t d64_offset(unsigned track, unsigned sector) {
    return *d64_sector_index(kMaxD64Tracks, track, sector) * kSectorSize;
}

// Marks (t, s) used in the allocation map of 18/0.
inline void mark_used(std::vector<std::uint8_t>& image, unsigned t, unsigned s) {
    std::uint8_t* e = image.data() + d64_offset(18, 0) + 4 + 4 * (t - 1);
    const std::uint8_t bit = std::uint8_t(1u << (s % 8));
    if (e[1 + s / 8] & bit) {
        e[1 + s / 8] &= std::uint8_t(~bit);
        --e[0];
    }
}

// Header and map at 18/0 (name "TEST", ID "01", DOS type "2A"), an empty
// directory sector at 18/1, every other sector of tracks 1–35 free.
inline std::vector<std::uint8_t> blank_d64(unsigned tracks = 35) {
    std::vector<std::uint8_t> image(d64_sector_count(tracks) * kSectorSize, 0);
    std::uint8_t* h = image.data() + d64_offset(18, 0);
    h[0] = 18;
    h[1] = 1;
    h[2] = 0x41;
    for (unsigned t = 1; t <= 35; ++t) {
        const unsigned n = d64_sectors_per_track(t);
        const std::uint32_t bits = (1u << n) - 1;
        std::uint8_t* e = h + 4 + 4 * (t - 1);
        e[0] = std::uint8_t(n);
        e[1] = bits & 0xFF;
        e[2] = (bits >> 8) & 0xFF;
        e[3] = (bits >> 16) & 0xFF;
    }
    for (int i = 0x90; i <= 0xAA; ++i) h[i] = 0xA0;
    h[0x90] = 'T';
    h[0x91] = 'E';
    h[0x92] = 'S';
    h[0x93] = 'T';
    h[0xA2] = '0';
    h[0xA3] = '1';
    h[0xA5] = '2';
    h[0xA6] = 'A';
    mark_used(image, 18, 0);
    mark_used(image, 18, 1);
    image[d64_offset(18, 1) + 1] = 0xFF;
    return image;
}

}  // namespace varnwick::testing
