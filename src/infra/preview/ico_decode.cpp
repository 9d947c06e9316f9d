// Icon and cursor files: the directory of entries read here, the largest
// entry decoded (a PNG inside, or a bottom-up bitmap with its mask).
#include <algorithm>
#include <string>

#include "domain/byte_fields.hpp"
#include "infra/preview/decoders.hpp"
#include "infra/preview/image_headers.hpp"

namespace varnwick {
namespace {

Error bad_icon(Message what) { return Error(ErrorKind::InvalidData, std::move(what)); }

// One directory entry after decoding: a stored side of 0 has become 256, and offset counts from
// the start of the file.
struct IconEntry {
    std::uint32_t width = 0, height = 0, bit_count = 0;
    std::uint32_t size = 0, offset = 0;
};

// A bitmap as icons store it: a header without the file header, height
// doubled, colour rows bottom-up, then the 1-bit transparency mask.
Result<Picture> decode_icon_bitmap(ImageBytes dib, const DecodeLimits& limits) {
    // The fields below are read at fixed offsets up to byte 35, so the length is tested before any
    // of them.
    if (dib.size() < 40) return bad_icon(msg("Icon bitmap header is incomplete"));
    const std::uint32_t header = load_le32(dib, 0);
    // Both sizes are signed, so a negative height, which marks a top-down bitmap, is refused
    // below. A doubled height of 1 is refused as well, since half of it would be 0.
    const auto width = static_cast<std::int32_t>(load_le32(dib, 4));
    const auto doubled = static_cast<std::int32_t>(load_le32(dib, 8));
    const std::uint32_t bits = load_le16(dib, 14);
    const std::uint32_t compression = load_le32(dib, 16);
    const std::uint32_t colours_used = load_le32(dib, 32);
    // A header longer than 40 bytes is accepted, and the palette is then taken from where that
    // header ends.
    if (header < 40 || header > dib.size()) return bad_icon(msg("Icon bitmap header is invalid"));
    if (width <= 0 || doubled <= 1) return bad_icon(msg("Icon bitmap size is invalid"));
    if (compression != 0) return bad_icon(msg("Compressed icon bitmaps are not supported"));
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return bad_icon(msg("Icon bitmap colour depth is not supported"));
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(doubled) / 2;
    // This comes before the size arithmetic and the allocation, so w and h are already bounded
    // there.
    if (Status s = check_decode_limits(w, h, limits); !s) return std::move(s).take_error();

    std::size_t pos = header;
    std::uint32_t palette_size = 0;
    if (bits <= 8) {
        // A count of 0, or one at or above the depth's maximum, means the full palette. At 4 bits,
        // 10 stays 10 while 0 and 200 both give 16.
        palette_size = colours_used != 0 && colours_used < (1u << bits) ? colours_used : (1u << bits);
        if (std::uint64_t{palette_size} * 4 > dib.size() - pos) return bad_icon(msg("Icon palette is incomplete"));
    }
    const ImageBytes palette = dib.subspan(pos, std::size_t{palette_size} * 4);
    pos += palette.size();
    // Rows are padded to a multiple of 4 bytes. For 17 pixels at 4 bits, (68 + 31) / 32 * 4 gives
    // 12 bytes.
    const std::uint64_t stride = (std::uint64_t{w} * bits + 31) / 32 * 4;
    if (stride * h > dib.size() - pos) return bad_icon(msg("Icon bitmap data is incomplete"));
    const ImageBytes colour = dib.subspan(pos, static_cast<std::size_t>(stride * h));
    pos += colour.size();
    const std::uint64_t mask_stride = (std::uint64_t{w} + 31) / 32 * 4;
    // A missing or cut-off mask is tolerated; the picture then keeps the alpha set in the loop
    // below.
    const bool has_mask = mask_stride * h <= dib.size() - pos;
    const ImageBytes mask = has_mask ? dib.subspan(pos, static_cast<std::size_t>(mask_stride * h)) : ImageBytes{};

    Picture picture = Picture::blank(w, h);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Output row 0 comes from the last stored row; with h = 32 it reads row 31.
        const std::size_t row = static_cast<std::size_t>(stride * (h - 1 - y));
        std::uint8_t* out = picture.rgba.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, out += 4) {
            if (bits == 32 || bits == 24) {
                const std::size_t at = row + std::size_t{x} * (bits / 8);
                // Pixels are stored blue, green, red, so the first and third bytes swap places.
                out[0] = colour[at + 2];
                out[1] = colour[at + 1];
                out[2] = colour[at];
                out[3] = bits == 32 ? colour[at + 3] : 255;
                // Remembers whether a 32-bit bitmap uses its alpha channel at all. If every value
                // is 0 the channel is treated as unused and the mask, when present, takes over.
                any_alpha = any_alpha || (bits == 32 && out[3] != 0);
            } else {
                const std::size_t bit = std::size_t{x} * bits;
                const std::uint8_t byte = colour[row + bit / 8];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8
                // and shifts byte 1 by 4, taking its high half; x = 3 shifts by 0 and takes the
                // low half.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A short palette may not cover every index; such a pixel keeps the colour that
                // Picture::blank gave it.
                if (index < palette_size) {
                    out[0] = palette[index * 4 + 2];
                    out[1] = palette[index * 4 + 1];
                    out[2] = palette[index * 4];
                }
                out[3] = 255;
            }
        }
    }
    // Without alpha of its own the mask decides: a set bit is transparent.
    if (!(bits == 32 && any_alpha) && has_mask) {
        for (std::uint32_t y = 0; y < h; ++y) {
            // The mask is bottom-up like the colour rows but has its own stride, at one bit per
            // pixel.
            const std::size_t row = static_cast<std::size_t>(mask_stride * (h - 1 - y));
            for (std::uint32_t x = 0; x < w; ++x) {
                const bool clear = (mask[row + x / 8] >> (7 - x % 8)) & 1;
                picture.rgba[(std::size_t{y} * w + x) * 4 + 3] = clear ? 0 : 255;
            }
        }
    }
    return picture;
}

}  // namespace

Result<Picture> decode_ico(ImageSource& source, const DecodeLimits& limits) {
    // The directory holds at most 65,535 entries of 16 bytes.
    auto directory = hold_bytes(source, 0, 6 + std::uint64_t{0xFFFF} * 16, 6 + std::uint64_t{0xFFFF} * 16);
    if (!directory) return std::move(directory).take_error();
    const ImageBytes bytes = directory->bytes;
    const std::uint64_t file_size = source.size();
    if (bytes.size() < 6) return bad_icon(msg("Icon header is incomplete"));
    // Type 1 is an icon and type 2 a cursor.
    const std::uint32_t type = load_le16(bytes, 2), count = load_le16(bytes, 4);
    if (load_le16(bytes, 0) != 0 || (type != 1 && type != 2) || count == 0) return bad_icon(msg("Invalid icon header"));
    if (6 + std::size_t{count} * 16 > bytes.size()) return bad_icon(msg("Icon directory is incomplete"));
    IconEntry best;
    bool found = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + std::size_t{i} * 16;
        IconEntry e;
        // One byte cannot hold 256, so the format writes it as 0.
        e.width = bytes[at] == 0 ? 256 : bytes[at];
        e.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        // In a cursor these two bytes hold the hotspot's vertical position, not a bit depth, so
        // they must not influence the choice.
        e.bit_count = type == 1 ? load_le16(bytes, at + 6) : 0;
        e.size = load_le32(bytes, at + 8);
        e.offset = load_le32(bytes, at + 12);
        // The offset is tested first so that the subtraction cannot wrap. An entry outside the
        // file is skipped, leaving the others usable.
        if (e.size == 0 || e.offset > file_size || e.size > file_size - e.offset) continue;
        const std::uint64_t area = std::uint64_t{e.width} * e.height,
                            best_area = std::uint64_t{best.width} * best.height;
        // The larger area wins, then the greater depth: of two 32 x 32 icons at 8 and 32 bits, the
        // second is taken. On a full tie the earlier entry stays.
        if (!found || area > best_area || (area == best_area && e.bit_count > best.bit_count)) {
            best = e;
            found = true;
        }
    }
    if (!found) return bad_icon(msg("Icon has no readable entry"));
    SourceWindow payload(source, best.offset, best.size);
    // Forty bytes cover both the PNG signature and the basic bitmap header. A shorter entry leaves
    // a shorter span, which skips the size estimate below.
    std::uint8_t head[40] = {};
    auto got = payload.read_at(0, head);
    if (!got) return std::move(got).take_error();
    const ImageBytes header(head, *got);
    if (sniff_image_format(header) == SniffedFormat::Png) return decode_png(payload, limits);
    // A bitmap entry is read whole, as far as its header says its palette,
    // colour rows and mask reach (its size is checked before).
    std::uint64_t needed = best.size;
    if (header.size() == sizeof head) {
        const auto width = static_cast<std::int32_t>(load_le32(header, 4));
        const auto doubled = static_cast<std::int32_t>(load_le32(header, 8));
        const std::uint64_t bits = load_le16(header, 14);
        if (bits > 32) {
            needed = sizeof head;  // refused from its header
        } else if (width > 0 && doubled > 1) {
            const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(doubled) / 2;
            // The limits are checked here before the rows are read, and decode_icon_bitmap checks
            // them again on the same fields.
            if (Status s = check_decode_limits(w, h, limits); !s) return std::move(s).take_error();
            // Adds the header, room for 256 palette colours, the colour rows and the mask rows.
            // For 32 x 32 at 32 bits with a 40-byte header that is 40 + 1024 + 4096 + 128 = 5288
            // bytes.
            needed = load_le32(header, 0) + 256 * 4 + (w * bits + 31) / 32 * 4 * h + (w + 31) / 32 * 4 * h;
        }
    }
    // The entry's own size still caps the request; if it is too short for the colour rows,
    // decode_icon_bitmap reports that.
    auto entry = hold_bytes(payload, 0, std::min<std::uint64_t>(best.size, needed), needed);
    if (!entry) return std::move(entry).take_error();
    return decode_icon_bitmap(entry->bytes, limits);
}

}  // namespace varnwick
