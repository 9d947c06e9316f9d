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

// The same reduction fed one source row at a time, top to bottom, so that a
// decoder can reduce as it decodes and never hold the picture at its full
// size. `width` and `height` are at least 1 and at most the source's own.
// With `opaque` the caller promises every alpha is 255 (the result is the
// same, found faster).
class PictureReducer {
public:
    PictureReducer(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t width, std::uint32_t height,
                   bool opaque);
    void add_row(const std::uint8_t* rgba);  // source_width × 4 bytes
    Picture take();                          // after the last row

private:
    struct Sum {
        std::uint64_t weighted[3] = {0, 0, 0};  // colour weighted by alpha
        std::uint64_t plain[3] = {0, 0, 0};     // for fully transparent blocks
        std::uint64_t alpha = 0;
        std::uint64_t count = 0;
    };
    std::uint32_t source_height_;
    bool opaque_;
    Picture out_;
    std::vector<Sum> sums_;  // of the target row being summed
    std::vector<std::uint32_t> column_end_;
    std::uint32_t source_row_ = 0;
    std::uint32_t target_row_ = 0;
};

// The eight EXIF orientations (1 = as stored; 2–8 mirror and turn).
Picture orient_picture(Picture picture, int exif_orientation);

}  // namespace varnwick
