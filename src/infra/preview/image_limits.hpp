#pragma once
// The limits every picture decode honours, and their refusals.
#include <cstdint>

#include "domain/result.hpp"

namespace varnwick {

// Lets a caller bound the memory that decodes running side by side hold:
// asked, once a picture's size is known and before its pixels are allocated,
// for the bytes it will take. It may wait for memory that others give back,
// and refuses when the decode is no longer wanted.
class DecodeMemoryGate {
public:
    virtual ~DecodeMemoryGate() = default;
    virtual Status admit(std::uint64_t pixel_bytes) = 0;
};

struct DecodeLimits {
    std::uint32_t max_width = 16384;
    std::uint32_t max_height = 16384;
    std::uint64_t max_bytes = 268'435'456;  // 256 MiB of decoded pixels
    DecodeMemoryGate* gate = nullptr;       // none: no bound beyond max_bytes
};

// The picture size allowed everywhere: 16384 a side and 67,108,864 pixels
// (256 MiB of 8-bit RGBA).
inline constexpr DecodeLimits kPreviewDecodeLimits{};

// "Image exceeds preview limits" when a side is 0, "Image size exceeds limit"
// when one is too long, "Memory limit exceeded" when width × height ×
// `bytes_per_pixel` is above the byte limit; then the gate's answer.
Status check_decode_limits(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits,
                           std::uint32_t bytes_per_pixel = 4);

Error image_size_limit_error();
Error memory_limit_error();
// "Image exceeds preview limits": a side of 0, or beyond what a preview shows.
Error preview_limits_error(ErrorKind kind);

}  // namespace varnwick
