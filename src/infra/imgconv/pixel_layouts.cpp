/*
 * Converts RGBA pictures for outputs without alpha, by blending onto white or by dropping the
 * fourth byte.
 */
#include "infra/imgconv/image_encoders.hpp"

namespace varnwick {

Picture imgconv_flatten_on_white(const Picture& picture) {
    Picture out = picture;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        const unsigned a = out.rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            // Adding 127 rounds to nearest: black at alpha 128 gives (0 + 127 × 255 + 127) / 255 =
            // 127, and white stays 255.
            out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * a + (255 - a) * 255 + 127) / 255);
        }
        out.rgba[i + 3] = 255;
    }
    return out;
}

std::vector<std::uint8_t> rgb_rows_of(const Picture& picture) {
    std::vector<std::uint8_t> rgb(std::size_t{picture.width} * picture.height * 3);
    for (std::size_t i = 0, o = 0; i < picture.rgba.size(); i += 4, o += 3) {
        rgb[o] = picture.rgba[i];
        rgb[o + 1] = picture.rgba[i + 1];
        rgb[o + 2] = picture.rgba[i + 2];
    }
    return rgb;
}

}  // namespace varnwick
