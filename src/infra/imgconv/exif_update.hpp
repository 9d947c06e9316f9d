#pragma once
// Makes a kept EXIF block describe the picture actually written: the pixel
// dimensions, and orientation 1 because the pixels were already turned.
#include <cstdint>
#include <span>

namespace varnwick {

// Edits `tiff_block` (from its byte-order mark) in place without changing its
// length; false when the block is malformed or a dimension does not fit a
// SHORT tag. Every offset is checked against the block in 64-bit arithmetic.
bool exif_update_for_output(std::span<std::uint8_t> tiff_block, std::uint32_t width, std::uint32_t height);

}  // namespace varnwick
