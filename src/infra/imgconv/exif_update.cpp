/*
 * Rewrites size and orientation values inside an EXIF block, leaving its layout as it is. The
 * entry function reads the byte order and the first directory's offset from the header, then walks
 * that directory and, if it names one, the EXIF sub-directory. Neither the link to a next
 * directory nor other pointers are followed, so a block cannot send the walk round in circles.
 */
#include "infra/imgconv/exif_update.hpp"

#include <optional>

namespace varnwick {
namespace {

constexpr std::uint16_t kTypeShort = 3, kTypeLong = 4;
constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kOrientation = 274, kExifPointer = 34665;
constexpr std::uint16_t kPixelXDimension = 40962, kPixelYDimension = 40963;

// Reads and writes numbers in the block's own byte order. No access is checked here; callers must
// have shown that the offset and the bytes after it lie inside the block.
class Block {
public:
    Block(std::span<std::uint8_t> bytes, bool little) : bytes_(bytes), little_(little) {}
    std::uint64_t size() const { return bytes_.size(); }
    std::uint16_t u16(std::uint64_t at) const {
        const std::uint16_t a = bytes_[at], b = bytes_[at + 1];
        return static_cast<std::uint16_t>(little_ ? (a | b << 8) : (a << 8 | b));
    }
    std::uint32_t u32(std::uint64_t at) const {
        // Named for big-endian order: in a little-endian block the half that comes first is the
        // low one, hence the swap.
        const std::uint32_t hi = u16(at), lo = u16(at + 2);
        return little_ ? (lo << 16 | hi) : (hi << 16 | lo);
    }
    void put16(std::uint64_t at, std::uint16_t v) {
        bytes_[at] = static_cast<std::uint8_t>(little_ ? v : v >> 8);
        bytes_[at + 1] = static_cast<std::uint8_t>(little_ ? v >> 8 : v);
    }
    void put32(std::uint64_t at, std::uint32_t v) {
        const auto hi = static_cast<std::uint16_t>(v >> 16), lo = static_cast<std::uint16_t>(v);
        put16(at, little_ ? lo : hi);
        put16(at + 2, little_ ? hi : lo);
    }

private:
    std::span<std::uint8_t> bytes_;
    bool little_;
};

// Writes `value` into a SHORT or LONG entry's value field; a SHORT cannot
// hold more than 65,535.
bool set_dimension(Block& b, std::uint64_t entry, std::uint32_t value) {
    // An entry is 12 bytes: tag at 0, type at 2, count at 4, value at 8. Types other than these
    // two are left unchanged and still count as success.
    const std::uint16_t type = b.u16(entry + 2);
    if (type == kTypeShort) {
        if (value > 0xFFFF) return false;
        b.put16(entry + 8, static_cast<std::uint16_t>(value));
    } else if (type == kTypeLong) {
        b.put32(entry + 8, value);
    }
    return true;
}

// Walks one directory; `exif_offset` receives the sub-directory pointer of
// IFD0. False when the directory does not lie inside the block.
bool update_directory(Block& b, std::uint64_t offset, bool ifd0, std::uint32_t width, std::uint32_t height,
                      std::optional<std::uint32_t>& exif_offset) {
    if (offset < 8 || offset + 2 > b.size()) return false;
    const std::uint64_t count = b.u16(offset);
    // With 2 entries at offset 8, the block must have at least 8 + 2 + 24 = 34 bytes; this one
    // test covers the accesses in the loop.
    if (offset + 2 + count * 12 > b.size()) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = offset + 2 + i * 12;
        // A dimension, orientation or pointer is a single value; entries with another count are
        // left as they are.
        if (b.u32(entry + 4) != 1) continue;
        const std::uint16_t tag = b.u16(entry), type = b.u16(entry + 2);
        if (ifd0) {
            if (tag == kImageWidth && !set_dimension(b, entry, width)) return false;
            if (tag == kImageLength && !set_dimension(b, entry, height)) return false;
            if (tag == kOrientation && type == kTypeShort) b.put16(entry + 8, 1);
            if (tag == kExifPointer && type == kTypeLong) exif_offset = b.u32(entry + 8);
        } else {
            if (tag == kPixelXDimension && !set_dimension(b, entry, width)) return false;
            if (tag == kPixelYDimension && !set_dimension(b, entry, height)) return false;
        }
    }
    return true;
}

}  // namespace

bool exif_update_for_output(std::span<std::uint8_t> tiff_block, std::uint32_t width, std::uint32_t height) {
    if (tiff_block.size() < 8) return false;
    const std::uint8_t order = tiff_block[0];
    if (tiff_block[1] != order || (order != 'I' && order != 'M')) return false;
    Block b(tiff_block, order == 'I');
    if (b.u16(2) != 42) return false;
    std::optional<std::uint32_t> exif_offset;
    if (!update_directory(b, b.u32(4), true, width, height, exif_offset)) return false;
    if (exif_offset) {
        std::optional<std::uint32_t> unused;
        // Runs after IFD0 has been rewritten, so on failure here those changes stay in the block.
        if (!update_directory(b, *exif_offset, false, width, height, unused)) return false;
    }
    return true;
}

}  // namespace varnwick
