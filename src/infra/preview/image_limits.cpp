#include "infra/preview/image_limits.hpp"

#include <string>

namespace varnwick {

Error image_size_limit_error() { return Error(ErrorKind::InvalidData, msg("Image size exceeds limit")); }

Error memory_limit_error() { return Error(ErrorKind::OutOfMemory, msg("Memory limit exceeded")); }

Error preview_limits_error(ErrorKind kind) { return Error(kind, msg("Image exceeds preview limits")); }

Status check_decode_limits(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits,
                           std::uint32_t bytes_per_pixel) {
    // A side of 0 would pass as an empty picture that shows nothing.
    if (width == 0 || height == 0) return preview_limits_error(ErrorKind::InvalidData);
    if (width > limits.max_width || height > limits.max_height) return image_size_limit_error();
    // Both sides fit in 32 bits here, so the product cannot overflow 64 bits.
    const std::uint64_t bytes = width * height * bytes_per_pixel;
    if (bytes > limits.max_bytes) return memory_limit_error();
    if (limits.gate != nullptr) return limits.gate->admit(bytes);
    return {};
}

}  // namespace varnwick
