#pragma once
// A source picture ready for encoding: upright, with what of its metadata the
// output keeps.
#include <cstdint>
#include <optional>
#include <vector>

#include "infra/preview/picture.hpp"

namespace varnwick {

// RGBA with 16-bit samples, rows top to bottom without padding.
struct DeepPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> rgba;  // width × height × 4 samples
};

struct DecodedImage {
    Picture picture;  // 8-bit RGBA, turned upright
    // The same picture at its own depth, when that is more than 8 bits and
    // the output format holds 16-bit samples (PNG, TIFF).
    std::optional<DeepPicture> deep;
    bool has_alpha = false;
    std::vector<std::uint8_t> icc_profile;
    // The EXIF TIFF structure (from its byte-order mark); only when kept.
    std::optional<std::vector<std::uint8_t>> exif;
};

// The 8-bit picture of a deep one (each sample rounded to the nearest).
Picture picture_of_deep(const DeepPicture& deep);

}  // namespace varnwick
