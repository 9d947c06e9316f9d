/*
 * Walks the chain of block headers in a RAR 4 file without reading the packed data. Once the
 * marker matches, it reads up to 36 bytes at each block's start, takes the stored checksum out of
 * file headers, and jumps over header and data to the next block. An unreadable or cut-off header,
 * a split file, a volume or encrypted headers give nothing instead of a shorter list, because
 * values are matched to files by their position.
 */
#include "infra/archive/rar4_checksums.hpp"

#include <array>
#include <cstring>

#include "infra/archive/byte_fields.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

constexpr std::array<std::uint8_t, 7> kMarker = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr std::size_t kBlockHead = 7;
constexpr std::uint8_t kMainHeader = 0x73, kFileHeader = 0x74, kEndBlock = 0x7B;
constexpr std::uint16_t kLongBlock = 0x8000;
constexpr std::uint16_t kMainVolume = 0x0001, kMainEncryptedHeaders = 0x0080;
constexpr std::uint16_t kFileSplit = 0x0003, kFileLarge = 0x0100;

}  // namespace

std::optional<std::vector<std::uint32_t>> rar4_file_checksums(const std::string& path) {
    auto file = platform::RandomReadFile::open(path);
    if (!file) return std::nullopt;
    std::array<std::uint8_t, 36> head{};
    auto got = file->read_at(0, std::span(head.data(), kMarker.size()));
    if (!got || *got != kMarker.size() || std::memcmp(head.data(), kMarker.data(), kMarker.size()) != 0) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> out;
    std::uint64_t pos = kMarker.size();
    while (pos < file->size()) {
        got = file->read_at(pos, head);
        if (!got || *got < kBlockHead) return std::nullopt;
        const ByteReader h(std::span(head.data(), *got));
        const std::uint8_t type = head[2];
        const std::uint16_t flags = h.u16(3);
        const std::uint16_t size = h.u16(5);
        // A size of 0 on a block without data would keep the walk at the same position for good.
        if (size < kBlockHead) return std::nullopt;
        std::uint64_t data = 0;
        if (type == kFileHeader) {
            if (*got < 36 || size < 32) return std::nullopt;
            if ((flags & kFileSplit) != 0) return std::nullopt;
            data = h.u32(7);
            // The high half of a large packed size has its own field: low 0x10 and high 1 make
            // 0x100000010.
            if ((flags & kFileLarge) != 0) data |= static_cast<std::uint64_t>(h.u32(32)) << 32;
            out.push_back(h.u32(16));
        } else if (type == kMainHeader) {
            if ((flags & (kMainVolume | kMainEncryptedHeaders)) != 0) return std::nullopt;
        } else if (type == kEndBlock) {
            break;
        } else if ((flags & kLongBlock) != 0) {
            if (*got < 11) return std::nullopt;
            data = h.u32(7);
        }
        // A 45-byte header at 7 with 1,000 data bytes puts the next block at 1,052.
        pos += size + data;
    }
    return out;
}

}  // namespace varnwick
