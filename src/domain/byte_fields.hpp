#pragma once
// Unsigned fields of binary file formats, read at an offset the caller has
// already checked against the size.
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnwick {

using ByteView = std::span<const std::uint8_t>;

inline std::uint32_t load_be16(ByteView b, std::size_t at) { return (std::uint32_t{b[at]} << 8) | b[at + 1]; }
inline std::uint32_t load_be32(ByteView b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
inline std::uint32_t load_le16(ByteView b, std::size_t at) { return b[at] | (std::uint32_t{b[at + 1]} << 8); }
inline std::uint32_t load_le32(ByteView b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

}  // namespace varnwick
