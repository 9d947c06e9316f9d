#pragma once
// What the picture benchmarks check an output by: a binary PPM as ImageMagick
// writes it, read back, and the mean colour of a picture, which two decoders
// that scale differently still agree on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace varnwick::bench {

struct Mean {
    double rgb[3] = {0, 0, 0};
};

// `stride` bytes per pixel, red, green and blue first.
inline Mean mean_of(const std::uint8_t* pixels, std::size_t count, std::size_t stride) {
    Mean m;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) m.rgb[c] += pixels[i * stride + static_cast<std::size_t>(c)];
    }
    for (double& v : m.rgb) v /= static_cast<double>(std::max<std::size_t>(count, 1));
    return m;
}

// Within `tolerance` in each channel; says on standard error where not.
inline bool means_agree(const Mean& ours, const Mean& theirs, double tolerance = 2.0) {
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(ours.rgb[i] - theirs.rgb[i]) > tolerance) {
            std::fprintf(stderr, "mean colour differs: %.1f against %.1f\n", ours.rgb[i], theirs.rgb[i]);
            return false;
        }
    }
    return true;
}

// "P6\n<w> <h>\n255\n" and the pixels.
inline bool read_ppm(const std::string& path, std::uint32_t& width, std::uint32_t& height,
                     std::vector<std::uint8_t>& rgb) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned max = 0;
    if (!(in >> magic >> width >> height >> max) || magic != "P6" || max != 255) return false;
    in.get();
    rgb.resize(std::size_t{width} * height * 3);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size())));
}

}  // namespace varnwick::bench
