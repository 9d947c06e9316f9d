/*
 * Recognises a picture format from its leading bytes and finds the EXIF block inside the file.
 * exif_block_at picks a walker that steps from header to header through an ImageSource and yields
 * an offset and length. The in-memory and the source-reading entry points share that walk, then
 * drop any Exif prefix and require a TIFF header, except for TIFF files, which are returned whole.
 */
#include "infra/preview/image_headers.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "domain/byte_fields.hpp"

namespace varnwick {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The position is tested first so that the subtraction cannot wrap; text running past the end
// counts as no match.
bool starts_with(Bytes bytes, std::size_t at, std::string_view text) {
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

bool is_tiff_header(Bytes b) {
    // The lengths are given explicitly because these texts contain zero bytes; a plain literal
    // would end at the first one.
    return starts_with(b, 0, std::string_view("II*\0", 4)) || starts_with(b, 0, std::string_view("MM\0*", 4));
}

// A block that may carry the "Exif\0\0" prefix some writers keep.
Bytes without_exif_prefix(Bytes block) {
    if (starts_with(block, 0, std::string_view("Exif\0\0", 6))) block = block.subspan(6);
    // A block that does not begin with a TIFF header becomes empty, so callers treat it as absent.
    return is_tiff_header(block) ? block : Bytes{};
}

// Where a block lies in the file: its offset and length.
struct BlockAt {
    std::uint64_t offset = 0, length = 0;
};

// `n` bytes at `at`, all of them or none.
bool bytes_at(ImageSource& source, std::uint64_t at, std::uint8_t* out, std::size_t n) {
    // A short read and a failed read both give false; read_exif_tiff_block tells them apart
    // through the source's read_failure.
    auto got = source.read_at(at, {out, n});
    return got && *got == n;
}

bool is_chunk_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<BlockAt> jpeg_exif(ImageSource& source) {
    const std::uint64_t size = source.size();
    // Skips the two-byte start-of-image marker.
    std::uint64_t pos = 2;
    std::uint8_t h[10];
    while (pos + 4 <= size) {
        if (!bytes_at(source, pos, h, 4) || h[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = h[1];
        if (marker == 0xFF) {  // fill byte
            // Moves by a single byte, so the second 0xFF is tried as the start of the next marker.
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of image, start of scan
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const std::uint32_t length = load_be16(Bytes(h, 4), 2);
        // The length counts its own two bytes, so less than 2 is invalid. From position 2, a
        // length of 16 leads to position 20.
        if (length < 2 || pos + 2 + length > size) return std::nullopt;
        // The same marker can carry other data, so the prefix is compared too and the walk goes on
        // if it differs. The read reuses h, whose marker and length are already copied out.
        if (marker == 0xE1 && length - 2 >= 6 && bytes_at(source, pos + 4, h, 6) &&
            std::memcmp(h, "Exif\0\0", 6) == 0)
            return BlockAt{pos + 4, length - 2u};
        pos += 2 + length;
    }
    return std::nullopt;
}

std::optional<BlockAt> png_exif(ImageSource& source) {
    const std::uint64_t size = source.size();
    std::uint64_t pos = 8;
    std::uint8_t h[8];
    // A chunk takes 12 bytes besides its data: length, type and checksum. The condition also keeps
    // the subtraction below from wrapping.
    while (pos + 12 <= size) {
        if (!bytes_at(source, pos, h, 8)) return std::nullopt;
        const std::uint32_t length = load_be32(Bytes(h, 8), 0);
        if (length > size - pos - 12) return std::nullopt;
        // Anything but four letters is no chunk: the rest is not PNG.
        if (!is_chunk_letter(h[4]) || !is_chunk_letter(h[5]) || !is_chunk_letter(h[6]) || !is_chunk_letter(h[7]))
            return std::nullopt;
        if (std::memcmp(h + 4, "eXIf", 4) == 0) return BlockAt{pos + 8, length};
        if (std::memcmp(h + 4, "IEND", 4) == 0) return std::nullopt;
        pos += 12 + std::uint64_t{length};
    }
    return std::nullopt;
}

std::optional<BlockAt> webp_exif(ImageSource& source) {
    const std::uint64_t size = source.size();
    // Skips the RIFF tag, the file length and the WEBP tag.
    std::uint64_t pos = 12;
    std::uint8_t h[8];
    while (pos + 8 <= size) {
        if (!bytes_at(source, pos, h, 8)) return std::nullopt;
        const std::uint32_t length = load_le32(Bytes(h, 8), 4);
        if (length > size - pos - 8) return std::nullopt;
        if (std::memcmp(h, "EXIF", 4) == 0) return BlockAt{pos + 8, length};
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        pos += 8 + std::uint64_t{length} + (length & 1);
    }
    return std::nullopt;
}

std::optional<BlockAt> exif_block_at(SniffedFormat format, ImageSource& source) {
    switch (format) {
        case SniffedFormat::Jpeg:
            return jpeg_exif(source);
        case SniffedFormat::Png:
            return png_exif(source);
        case SniffedFormat::Webp:
            return webp_exif(source);
        case SniffedFormat::Tiff:
            return BlockAt{0, source.size()};
        default:
            return std::nullopt;
    }
}

}  // namespace

SniffedFormat sniff_image_format(Bytes b) {
    if (starts_with(b, 0, "\x89PNG\r\n\x1A\n")) return SniffedFormat::Png;
    if (starts_with(b, 0, "\xFF\xD8\xFF")) return SniffedFormat::Jpeg;
    if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return SniffedFormat::Gif;
    if (starts_with(b, 0, "BM")) return SniffedFormat::Bmp;
    if (is_tiff_header(b)) return SniffedFormat::Tiff;
    if (starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return SniffedFormat::Webp;
    // (Cursors, "\0\0\2\0", share their first bytes with uncompressed TGA files.)
    if (starts_with(b, 0, std::string_view("\0\0\1\0", 4))) return SniffedFormat::Ico;
    // The brand at byte 8 alone decides between AVIF and HEIF; the compatible brands after it are
    // not looked at.
    if (starts_with(b, 4, "ftyp") && b.size() >= 12) {
        if (starts_with(b, 8, "avif") || starts_with(b, 8, "avis")) return SniffedFormat::Avif;
        for (std::string_view brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (starts_with(b, 8, brand)) return SniffedFormat::Heif;
    }
    return SniffedFormat::Unknown;
}

// The result is a view into the caller's bytes, so it is valid only as long as they are.
Bytes exif_tiff_block(SniffedFormat format, Bytes bytes) {
    MemorySource source(bytes);
    const auto at = exif_block_at(format, source);
    if (!at) return {};
    const Bytes block = bytes.subspan(static_cast<std::size_t>(at->offset), static_cast<std::size_t>(at->length));
    return format == SniffedFormat::Tiff ? block : without_exif_prefix(block);
}

Result<std::vector<std::uint8_t>> read_exif_tiff_block(SniffedFormat format, ImageSource& source, std::uint64_t most) {
    const auto at = exif_block_at(format, source);
    // Must come before the test for a missing block: a failed read also ends the walk with no
    // value and would otherwise pass as a file without EXIF.
    if (source.read_failure()) return *source.read_failure();
    if (!at) return std::vector<std::uint8_t>{};
    auto held = hold_bytes(source, at->offset, at->length, most);
    if (!held) return std::move(held).take_error();
    const Bytes block = format == SniffedFormat::Tiff ? held->bytes : without_exif_prefix(held->bytes);
    // The block is a view into held, which ends with this function, so the bytes are copied.
    return std::vector<std::uint8_t>(block.begin(), block.end());
}

Bytes exif_item_tiff_block(Bytes item) {
    // The bare and prefixed forms are tried first, because their opening letters would otherwise
    // be read as a huge offset.
    if (is_tiff_header(item)) return item;
    if (starts_with(item, 0, std::string_view("Exif\0\0", 6))) return without_exif_prefix(item);
    if (item.size() < 4) return {};
    const std::uint32_t offset = load_be32(item, 0);
    // The offset counts from the end of its own four bytes. An offset of 6 starts the block at
    // byte 10, just past an Exif prefix that begins at byte 4.
    if (offset > item.size() - 4) return {};
    return without_exif_prefix(item.subspan(4 + std::size_t{offset}));
}

}  // namespace varnwick
