#pragma once
// Little-endian fields of archive records, read from a span the caller has
// already checked to be long enough.
#include <cstddef>
#include <cstdint>
#include <span>

namespace varnwick {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)); }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    }
    std::uint64_t u64(std::size_t at) const {
        return static_cast<std::uint64_t>(u32(at)) | (static_cast<std::uint64_t>(u32(at + 4)) << 32);
    }
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t n) const { return bytes_.subspan(at, n); }

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace varnwick
