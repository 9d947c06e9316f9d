#pragma once
// A decoded picture: 8-bit RGBA, straight (not premultiplied) alpha, rows top
// to bottom without padding.
#include <cstdint>
#include <vector>

namespace varnwick {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4 bytes

    static Picture blank(std::uint32_t width, std::uint32_t height) {
        return Picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    }
};

// The size a picture of w × h takes when its longer side must fit `max_side`:
// scaled by min(m / w, m / h), each side rounded to the nearest integer and at
// least 1; never larger than the picture.
struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};
PictureSize fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// Scales to exactly `width` × `height` (each at most the picture's own) by
// block averaging: every source pixel falls into exactly one target pixel,
// whose value is the mean of its block. Colours are weighted by alpha so that
// transparent pixels do not darken their neighbours.
Picture reduce_picture(const Picture& picture, std::uint32_t width, std::uint32_t height);

// The eight EXIF orientations (1 = as stored; 2–8 mirror and turn).
Picture orient_picture(Picture picture, int exif_orientation);

}  // namespace varnwick
