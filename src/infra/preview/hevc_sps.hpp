#pragma once
// The picture size that an HEVC decoder allocates, read from the sequence
// parameter set in a HEIF item's decoder configuration (hvcC).
#include <cstdint>
#include <optional>
#include <span>

namespace varnwick {

struct HevcPictureSize {
    std::uint32_t coded_width = 0;  // what the decoder allocates
    std::uint32_t coded_height = 0;
    std::uint32_t width = 0;  // what it outputs, after the conformance window
    std::uint32_t height = 0;
};

// Nothing when the configuration holds no sequence parameter set that can
// be read that far.
std::optional<HevcPictureSize> hevc_picture_size(std::span<const std::uint8_t> hvcc);

}  // namespace varnwick
