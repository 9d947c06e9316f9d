/*
 * Reads and writes the QOI format, one pixel at a time in row order. Decoder and encoder each
 * carry the previous pixel and a 64-slot table addressed by a pixel hash, and the two must update
 * them in step, because most operations are meaningful only relative to that state. The decoder
 * pulls its input piece by piece and stops once the picture is full; the encoder collects output
 * in a buffer and hands it to the sink in blocks of about 64 KiB.
 */
#include "infra/imgconv/qoi_codec.hpp"

#include <array>
#include <cstring>
#include <vector>

namespace varnwick {
namespace {

// The top two bits select the operation, except that 0xfe and 0xff are whole-byte codes lying
// inside the run range.
constexpr std::uint8_t kOpIndex = 0x00, kOpDiff = 0x40, kOpLuma = 0x80, kOpRun = 0xc0, kOpRgb = 0xfe, kOpRgba = 0xff;
constexpr std::uint8_t kEnd[8] = {0, 0, 0, 0, 0, 0, 0, 1};

struct Px {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Px&) const = default;
};
// Both directions must use the same slot: (10, 20, 30, 255) gives 30 + 100 + 210 + 2805 = 3145,
// and 3145 % 64 = 9.
unsigned hash_of(const Px& p) { return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64u; }

std::uint32_t read_be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

Error qoi_error(Message what) { return Error(ErrorKind::InvalidData, std::move(what)); }

}  // namespace

// 14 bytes is the whole header, so a true result also lets qoi_decode read its fields without
// further length checks.
bool qoi_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 14 && std::memcmp(bytes.data(), "qoif", 4) == 0;
}

Result<Picture> qoi_decode(ImageSource& source, const DecodeLimits& limits) {
    auto head = hold_bytes(source, 0, 14, 14);
    if (!head) return std::move(head).take_error();
    const std::span<const std::uint8_t> bytes = head->bytes;
    if (!qoi_signature(bytes)) return qoi_error(msg("{}: not a {} file", "QOI", "QOI"));
    const std::uint32_t width = read_be32(bytes.data() + 4), height = read_be32(bytes.data() + 8);
    // The count is checked but does not affect decoding: the output is RGBA either way.
    if (bytes[12] != 3 && bytes[12] != 4) return qoi_error(msg("{}: invalid channel count", "QOI"));
    // Must come before the blank picture is allocated, as the sizes are whatever the file claims.
    if (Status s = check_decode_limits(width, height, limits); !s) return std::move(s).take_error();
    Picture out = Picture::blank(width, height);
    std::array<Px, 64> seen{};
    Px px;
    SourceReader reader(source, 14);
    std::span<const std::uint8_t> piece;
    std::size_t at = 0;
    // The data is pulled a buffer at a time; a byte past the end is a
    // truncated file, or the read that failed.
    auto next = [&](std::uint8_t& b) {
        if (at == piece.size()) {
            // The finished piece is given back only when another byte is needed. On the first call
            // it is empty and nothing is consumed.
            reader.consume(piece.size());
            piece = reader.peek();
            at = 0;
            if (piece.empty()) return false;
        }
        b = piece[at++];
        return true;
    };
    auto truncated = [&] { return source.failure_or(qoi_error(msg("{}: truncated data", "QOI"))); };
    std::uint32_t run = 0;
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
        // A run repeats the current pixel without reading input. One that claims more pixels than
        // remain simply ends with the picture.
        if (run > 0) {
            --run;
        } else {
            std::uint8_t op = 0;
            if (!next(op)) return truncated();
            // Tested before the two-bit tags, since both codes would otherwise pass for runs.
            if (op == kOpRgb || op == kOpRgba) {
                if (!next(px.r) || !next(px.g) || !next(px.b)) return truncated();
                if (op == kOpRgba && !next(px.a)) return truncated();
            } else if ((op & 0xc0) == kOpIndex) {
                px = seen[op & 0x3f];
            } else if ((op & 0xc0) == kOpDiff) {
                // Each two-bit field holds a change of -2 to 1, stored plus 2: 0x79 means red +1,
                // green 0, blue -1. The cast wraps, so 255 + 1 is 0.
                px.r = static_cast<std::uint8_t>(px.r + ((op >> 4) & 3) - 2);
                px.g = static_cast<std::uint8_t>(px.g + ((op >> 2) & 3) - 2);
                px.b = static_cast<std::uint8_t>(px.b + (op & 3) - 2);
            } else if ((op & 0xc0) == kOpLuma) {
                std::uint8_t second = 0;
                if (!next(second)) return truncated();
                // Green's change comes first and the others are relative to it: bytes 0xa5 0x96
                // give green 37 - 32 = 5, red 5 - 8 + 9 = 6 and blue 5 - 8 + 6 = 3.
                const int dg = (op & 0x3f) - 32;
                px.r = static_cast<std::uint8_t>(px.r + dg - 8 + ((second >> 4) & 0x0f));
                px.g = static_cast<std::uint8_t>(px.g + dg);
                px.b = static_cast<std::uint8_t>(px.b + dg - 8 + (second & 0x0f));
            } else {
                // The stored count leaves out the pixel written in this pass: 0xc4 holds 4 and
                // stands for five pixels.
                run = op & 0x3f;
            }
            seen[hash_of(px)] = px;
        }
        out.rgba[i] = px.r, out.rgba[i + 1] = px.g, out.rgba[i + 2] = px.b, out.rgba[i + 3] = px.a;
    }
    return out;
}

Result<Picture> qoi_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    MemorySource source(bytes);
    return qoi_decode(source, limits);
}

// Any `channels` value other than 4 treats each pixel as opaque; the value itself goes into the
// header as given.
Status qoi_encode(const Picture& picture, int channels, ImageSink& sink) {
    std::vector<std::uint8_t> out;
    out.reserve(65536);
    out.insert(out.end(), {'q', 'o', 'i', 'f'});
    put_be32(out, picture.width);
    put_be32(out, picture.height);
    out.push_back(static_cast<std::uint8_t>(channels));
    out.push_back(0);  // sRGB with linear alpha
    std::array<Px, 64> seen{};
    Px prev;
    unsigned run = 0;
    const std::size_t total = picture.rgba.size();
    for (std::size_t i = 0; i < total; i += 4) {
        Px px{picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2],
              channels == 4 ? picture.rgba[i + 3] : std::uint8_t{255}};
        if (px == prev) {
            ++run;
            // A run stops at 62 because its byte is then 0xfd; 63 and 64 would collide with the
            // RGB and RGBA codes. The last pixel also closes it, as no later pixel would.
            if (run == 62 || i + 4 == total) {
                out.push_back(static_cast<std::uint8_t>(kOpRun | (run - 1)));
                run = 0;
            }
        } else {
            // The pending run stands for earlier pixels, so it must be written before this one's
            // operation.
            if (run > 0) {
                out.push_back(static_cast<std::uint8_t>(kOpRun | (run - 1)));
                run = 0;
            }
            const unsigned h = hash_of(px);
            if (seen[h] == px) {
                out.push_back(static_cast<std::uint8_t>(kOpIndex | h));
            } else {
                seen[h] = px;
                // Differences and plain RGB carry no alpha, so a changed alpha needs the five-byte
                // form.
                if (px.a == prev.a) {
                    // The cast takes the short way round the byte range: from 255 to 0 is +1,
                    // which matches the decoder's wrapping addition.
                    const int dr = static_cast<std::int8_t>(px.r - prev.r);
                    const int dg = static_cast<std::int8_t>(px.g - prev.g);
                    const int db = static_cast<std::int8_t>(px.b - prev.b);
                    const int dr_dg = dr - dg, db_dg = db - dg;
                    // Tried from shortest to longest: one byte, then two, then four.
                    if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                        out.push_back(static_cast<std::uint8_t>(kOpDiff | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
                    } else if (dg >= -32 && dg <= 31 && dr_dg >= -8 && dr_dg <= 7 && db_dg >= -8 && db_dg <= 7) {
                        out.push_back(static_cast<std::uint8_t>(kOpLuma | (dg + 32)));
                        out.push_back(static_cast<std::uint8_t>((dr_dg + 8) << 4 | (db_dg + 8)));
                    } else {
                        out.insert(out.end(), {kOpRgb, px.r, px.g, px.b});
                    }
                } else {
                    out.insert(out.end(), {kOpRgba, px.r, px.g, px.b, px.a});
                }
            }
        }
        prev = px;
        // Checked after each pixel, so the buffer exceeds the mark by a few bytes at most.
        if (out.size() >= 65536) {
            if (Status s = sink.write(out); !s) return s;
            out.clear();
        }
    }
    // Written for an empty picture too. The decoder stops at the last pixel and does not check for
    // it.
    out.insert(out.end(), std::begin(kEnd), std::end(kEnd));
    return sink.write(out);
}

}  // namespace varnwick
