#pragma once
// A source picture ready for encoding: upright, with what of its metadata the
// output keeps.
#include <cstdint>
#include <optional>
#include <vector>

#include "infra/preview/picture.hpp"

namespace varnwick {

struct DecodedImage {
    Picture picture;  // 8-bit RGBA, turned upright
    bool has_alpha = false;
    std::vector<std::uint8_t> icc_profile;
    // The EXIF TIFF structure (from its byte-order mark); only when kept.
    std::optional<std::vector<std::uint8_t>> exif;
};

}  // namespace varnwick
