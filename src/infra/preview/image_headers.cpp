#include "infra/preview/image_headers.hpp"

#include <cstring>
#include <string_view>

#include "domain/byte_fields.hpp"

namespace varnwick {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes bytes, std::size_t at, std::string_view text) {
    return at <= bytes.size() && bytes.size() - at >= text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

bool is_tiff_header(Bytes b) {
    return starts_with(b, 0, std::string_view("II*\0", 4)) || starts_with(b, 0, std::string_view("MM\0*", 4));
}

// A block that may carry the "Exif\0\0" prefix some writers keep.
Bytes without_exif_prefix(Bytes block) {
    if (starts_with(block, 0, std::string_view("Exif\0\0", 6))) block = block.subspan(6);
    return is_tiff_header(block) ? block : Bytes{};
}

Bytes jpeg_exif(Bytes b) {
    std::size_t pos = 2;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF) return {};
        const std::uint8_t marker = b[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return {};  // end of image, start of scan
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        const std::uint32_t length = load_be16(b, pos + 2);
        if (length < 2 || pos + 2 + length > b.size()) return {};
        const Bytes data = b.subspan(pos + 4, length - 2);
        if (marker == 0xE1 && starts_with(data, 0, std::string_view("Exif\0\0", 6))) return without_exif_prefix(data);
        pos += 2 + length;
    }
    return {};
}

Bytes png_exif(Bytes b) {
    std::size_t pos = 8;
    while (pos + 12 <= b.size()) {
        const std::uint32_t length = load_be32(b, pos);
        if (length > b.size() - pos - 12) return {};
        if (starts_with(b, pos + 4, "eXIf")) return without_exif_prefix(b.subspan(pos + 8, length));
        if (starts_with(b, pos + 4, "IEND")) return {};
        pos += 12 + std::size_t{length};
    }
    return {};
}

Bytes webp_exif(Bytes b) {
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::uint32_t length = load_le32(b, pos + 4);
        if (length > b.size() - pos - 8) return {};
        if (starts_with(b, pos, "EXIF")) return without_exif_prefix(b.subspan(pos + 8, length));
        pos += 8 + std::size_t{length} + (length & 1);
    }
    return {};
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
    if (starts_with(b, 4, "ftyp") && b.size() >= 12) {
        if (starts_with(b, 8, "avif") || starts_with(b, 8, "avis")) return SniffedFormat::Avif;
        for (std::string_view brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (starts_with(b, 8, brand)) return SniffedFormat::Heif;
    }
    return SniffedFormat::Unknown;
}

Bytes exif_tiff_block(SniffedFormat format, Bytes bytes) {
    switch (format) {
        case SniffedFormat::Jpeg:
            return jpeg_exif(bytes);
        case SniffedFormat::Png:
            return png_exif(bytes);
        case SniffedFormat::Webp:
            return webp_exif(bytes);
        case SniffedFormat::Tiff:
            return bytes;
        default:
            return {};
    }
}

Bytes exif_item_tiff_block(Bytes item) {
    if (is_tiff_header(item)) return item;
    if (starts_with(item, 0, std::string_view("Exif\0\0", 6))) return without_exif_prefix(item);
    if (item.size() < 4) return {};
    const std::uint32_t offset = load_be32(item, 0);
    if (offset > item.size() - 4) return {};
    return without_exif_prefix(item.subspan(4 + std::size_t{offset}));
}

}  // namespace varnwick
