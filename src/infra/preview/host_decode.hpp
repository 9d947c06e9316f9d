#pragma once
// Pictures the signature decoders do not read (AVIF, camera raw), decoded by
// the codecs this host has and scaled for display: AVIF through libavif,
// raw files through LibRaw (the embedded preview when there is one, else a
// half-size decode). The same limits and scaling rule hold for both.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "infra/preview/picture.hpp"

namespace varnwick {

struct HostDecoded {
    Picture picture;                // scaled to fit the requested side
    std::uint32_t frame_width = 0;  // of the decoded frame, before scaling
    std::uint32_t frame_height = 0;
};

// The scaled size: side = min(requested, longer side); each side × side ÷
// longer in integer arithmetic, at least 1.
PictureSize host_target_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side);

// "Image exceeds preview limits" for input over 64 MiB, a requested side of
// 0 or above 4096, or a frame over 16384 a side or 67,108,864 pixels.
Result<HostDecoded> host_decode_for_preview(std::string_view extension, std::span<const std::uint8_t> bytes,
                                            std::uint32_t max_side);

// The EXIF item of an AVIF file's primary image; empty when there is none.
std::vector<std::uint8_t> avif_exif_item(std::span<const std::uint8_t> bytes);

}  // namespace varnwick
