// Pictures whose data claims sizes their headers do not: a HEIC grid whose
// canvas is far larger than the picture it declares, AVIF files over the
// preview limits and pictures with a side of 0. Each decode runs in a child
// process whose peak memory is measured.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "infra/preview/host_decode.hpp"
#include "infra/preview/image_decode.hpp"
#include "preview_fixtures.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace testing;

// What the parent learns about one decode. A child that ends abnormally gives "child died", which
// no test expects, so a crash shows up as a wrong text.
struct ChildRun {
    std::string text;  // "ok" or the error text
    long peak_kib = 0;
};

// Runs `decode` in a forked child and reports its outcome and the child's
// peak resident memory.
ChildRun in_child(const std::function<std::string()>& decode) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {"pipe failed", 0};
    // The child gets a copy of the parent's memory, so the closure and the picture bytes it refers
    // to need no passing; only the outcome has to come back, through the pipe.
    const pid_t pid = ::fork();
    // The child leaves through _exit, so the test program's exit handlers and unflushed output,
    // which it inherited, are not run or written a second time.
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const std::string text = decode();
        (void)!::write(pipe_fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent's own write end has to be closed before this point, or the read loop would never
    // see the end of the data.
    std::string text;
    char buffer[256];
    // Reading to the end before waiting keeps a child with a long text from blocking on a full
    // pipe while the parent waits for it.
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, so an earlier case that used more memory does not
    // colour the figure. Linux reports the peak in KiB.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return {"child died", usage.ru_maxrss};
    return {text, usage.ru_maxrss};
}

// Flattens the result into a string because only bytes cross the pipe. The size shown is that of
// the source, not of the reduced picture.
std::string preview_outcome(const std::string& extension, const Bytes& bytes) {
    auto decoded = decode_preview_image(extension, bytes, 4096);
    return decoded ? "ok " + std::to_string(decoded->source_width) + "x" + std::to_string(decoded->source_height)
                   : test::english(decoded.error());
}

// Reads a big-endian number: the bytes 01 02 give 258. A width of 0 gives 0, which the item
// location fields rely on because some may be absent; a read past the end throws.
std::uint64_t be(const Bytes& b, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = (v << 8) | b.at(at + i);
    return v;
}

// The inverse of be(): overwrites in place and never changes the length. Bits that do not fit the
// width are dropped, and a width of 0 writes nothing.
void put_be(Bytes& b, std::size_t at, std::size_t width, std::uint64_t v) {
    for (std::size_t i = 0; i < width; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// Finds the first place where the four letters occur, at any depth, and returns the offset of the
// size field four bytes before them. It does not follow the box structure, so the letters could
// also match inside other data.
std::size_t box_at(const Bytes& b, const std::string& type) {
    for (std::size_t i = 4; i + 4 <= b.size(); ++i) {
        if (std::string(b.begin() + std::ptrdiff_t(i), b.begin() + std::ptrdiff_t(i + 4)) == type) return i - 4;
    }
    return std::string::npos;
}

// A HEIC made by heif-enc whose primary image is a grid, with its item
// location changed so that the grid's description is read from bytes
// appended to the file: the canvas becomes `width` × `height` while the
// container still declares the encoded size.
Bytes heic_with_grid_canvas(const Bytes& heic, std::uint16_t width, std::uint16_t height) {
    Bytes out = heic;
    const std::size_t pitm = box_at(out, "pitm");
    const std::size_t iloc = box_at(out, "iloc");
    EXPECT_NE(pitm, std::string::npos);
    EXPECT_NE(iloc, std::string::npos);
    if (pitm == std::string::npos || iloc == std::string::npos) return {};
    // Eight bytes of box header and four of version and flags come before the 16-bit id of the
    // primary item.
    const std::uint64_t primary = be(out, pitm + 12, 2);
    EXPECT_EQ(out[iloc + 8], 1) << "an item location box of version 1";
    // Each half byte holds the width of a field: 0x44 at this place means four-byte offsets and
    // four-byte lengths. The entries below can only be walked with these widths.
    const std::size_t offset_size = out[iloc + 12] >> 4, length_size = out[iloc + 12] & 15;
    const std::size_t base_size = out[iloc + 13] >> 4, index_size = out[iloc + 13] & 15;
    std::size_t at = iloc + 16;
    for (std::uint64_t n = be(out, iloc + 14, 2); n > 0; --n) {
        const std::uint64_t id = be(out, at, 2);
        // A version 1 entry holds the id, the construction method and the data reference, two
        // bytes each, then the base offset and the extent count.
        const std::size_t method = at + 2, base = at + 6;
        const std::uint64_t extents = be(out, base + base_size, 2);
        const std::size_t extent = base + base_size + 2;
        if (id == primary) {
            EXPECT_EQ(extents, 1u);
            // The grid's description: version, flags, one row and column, canvas.
            const Bytes grid = {0,
                                0,
                                0,
                                0,
                                std::uint8_t(width >> 8),
                                std::uint8_t(width),
                                std::uint8_t(height >> 8),
                                std::uint8_t(height)};
            // Taken before the insert: the new box starts at the old end of the file, and its
            // 8-byte header comes before the description.
            const std::size_t payload = out.size() + 8;
            // Wrapping the description in a "free" box of 16 bytes, 8 of header and 8 of content,
            // keeps the file a row of whole boxes. Appending moves no existing byte, so the other
            // items' locations still hold.
            out.insert(out.end(), {0, 0, 0, 16, 'f', 'r', 'e', 'e'});
            out.insert(out.end(), grid.begin(), grid.end());
            put_be(out, method, 2, 0);  // from the file, no longer the item data box
            // An item's position is its base plus the extent's offset, so with the base at 0 the
            // extent alone holds the absolute position.
            if (base_size) put_be(out, base, base_size, 0);
            put_be(out, extent + index_size, offset_size, payload);
            put_be(out, extent + index_size + offset_size, length_size, grid.size());
            return out;
        }
        // Steps over all extents of an item that is not the primary one: with no index and
        // four-byte offsets and lengths, each takes 8 bytes.
        at = extent + extents * (index_size + offset_size + length_size);
    }
    ADD_FAILURE() << "the primary item has no location";
    return {};
}

// Box `type` among the boxes from `start` to `end`: its offset, or npos.
std::size_t child_box(const Bytes& b, std::size_t start, std::size_t end, const std::string& type) {
    // Steps from box to box by their sizes, so letters inside a box's content cannot match, unlike
    // in box_at.
    for (std::size_t at = start; at + 8 <= end;) {
        const std::size_t size = be(b, at, 4);
        if (std::string(b.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(at + 8)) == type) return at;
        // A size below 8 cannot cover the box's own header; stopping here also keeps a size of 0
        // from looping for ever.
        if (size < 8) break;
        at += size;
    }
    return std::string::npos;
}

// Writes v + 1 in binary after one zero fewer than it has digits: 3 becomes 100 and then 00100.
// The sum is made in 64 bits so that the largest v does not wrap to 0.
std::string exp_golomb(std::uint32_t v) {
    std::string bits;
    for (std::uint64_t x = std::uint64_t{v} + 1; x; x >>= 1) bits.insert(bits.begin(), char('0' + (x & 1)));
    return std::string(bits.size() - 1, '0') + bits;
}

// A HEIC made by heif-enc whose one coded image keeps the size it declares
// while its HEVC sequence parameter set is rewritten to `width` × `height`:
// the decoder allocates the latter.
Bytes heic_with_coded_size(const Bytes& heic, std::uint32_t width, std::uint32_t height) {
    Bytes out = heic;
    // "meta" carries four bytes of version and flags, so its children start at 12; those of "iprp"
    // and "ipco" start at 8.
    const std::size_t meta = child_box(out, 0, out.size(), "meta");
    const std::size_t iprp = child_box(out, meta + 12, meta + be(out, meta, 4), "iprp");
    const std::size_t ipco = child_box(out, iprp + 8, iprp + be(out, iprp, 4), "ipco");
    const std::size_t hvcc = child_box(out, ipco + 8, ipco + be(out, ipco, 4), "hvcC");
    if (hvcc == std::string::npos) {
        ADD_FAILURE() << "no decoder configuration";
        return {};
    }
    // The parameter set arrays follow 22 bytes of configuration.
    std::size_t p = hvcc + 8 + 22, sps = 0, sps_length = 0;
    // Each array has a type byte, a two-byte count and then units with a two-byte length before
    // each. Type 33 is the sequence parameter set; `sps` points at the unit itself, so its length
    // field is at sps - 2.
    for (std::size_t arrays = out[p++]; arrays > 0; --arrays) {
        const unsigned type = out[p] & 0x3f;
        std::size_t count = be(out, p + 1, 2);
        for (p += 3; count > 0; --count) {
            const std::size_t length = be(out, p, 2);
            if (type == 33) sps = p + 2, sps_length = length;
            p += 2 + length;
        }
    }
    EXPECT_NE(sps, 0u);
    std::string bits;
    // Starts after the two-byte unit header and drops each 03 that follows two zero bytes. Those
    // are escapes, not data, and would shift all later bit positions.
    for (std::size_t i = sps + 2, zeros = 0; i < sps + sps_length; ++i) {
        if (zeros >= 2 && out[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = out[i] == 0 ? zeros + 1 : 0;
        for (int k = 7; k >= 0; --k) bits += char('0' + ((out[i] >> k) & 1));
    }
    std::size_t at = 0;
    // Skips one Exp-Golomb number: for 00100 it counts two zeros, then passes three more bits.
    auto skip_ue = [&] {
        std::size_t zeros = 0;
        while (bits.at(at) == '0') ++zeros, ++at;
        at += zeros + 1;
    };
    EXPECT_EQ(bits.substr(4, 3), "000") << "one sub-layer";
    // Four bits of video parameter set id, three of sub-layer count, one nesting flag and 96 of
    // profile, tier and level. The fixed 96 holds only with a single sub-layer, hence the check
    // above.
    at = 4 + 3 + 1 + 96;  // up to the end of the profile, tier and level
    skip_ue();            // parameter set id
    EXPECT_EQ(bits.substr(at, 3), "010") << "4:2:0";
    at += 3;
    const std::size_t size_at = at;
    skip_ue();
    skip_ue();
    // Only the two size codes are exchanged; the bits before and after them stay as the encoder
    // wrote them.
    bits = bits.substr(0, size_at) + exp_golomb(width) + exp_golomb(height) + bits.substr(at);
    bits.erase(bits.find_last_of('1'));  // the stop bit and its padding, made again below
    bits += '1';
    // The outer remainder makes the padding 0 when the bits already fill whole bytes.
    bits.append((8 - bits.size() % 8) % 8, '0');
    Bytes nal = {out[sps], out[sps + 1]};
    for (std::size_t i = 0, zeros = 0; i < bits.size(); i += 8) {
        const auto byte = static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
        // Puts the escapes back: after two zero bytes a value of 0 to 3 needs a 03 before it, so
        // 00 00 01 becomes 00 00 03 01. Without it the decoder could take data for a start code.
        if (zeros >= 2 && byte <= 3) nal.push_back(3), zeros = 0;
        nal.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    // Going from 64 to 16384 lengthens each size code from 13 to 29 bits, so the unit grows by
    // four bytes before escapes. The difference is signed because a unit can also shrink.
    const std::ptrdiff_t delta = std::ptrdiff_t(nal.size()) - std::ptrdiff_t(sps_length);
    put_be(out, sps - 2, 2, nal.size());
    out.erase(out.begin() + std::ptrdiff_t(sps), out.begin() + std::ptrdiff_t(sps + sps_length));
    out.insert(out.begin() + std::ptrdiff_t(sps), nal.begin(), nal.end());
    // All four boxes enclose the changed unit and start before it, so their offsets still hold but
    // their sizes do not. This has to come before the next child_box call, which steps by those
    // sizes.
    for (std::size_t box : {hvcc, ipco, iprp, meta}) put_be(out, box, 4, be(out, box, 4) + delta);
    // The coded data lies after the grown metadata: its locations move.
    const std::size_t iloc = child_box(out, meta + 12, meta + be(out, meta, 4), "iloc");
    const unsigned version = out[iloc + 8];
    EXPECT_LT(version, 2u);
    const std::size_t offset_size = out[iloc + 12] >> 4, length_size = out[iloc + 12] & 15;
    const std::size_t base_size = out[iloc + 13] >> 4, index_size = version == 1 ? out[iloc + 13] & 15 : 0;
    const std::size_t method_size = version == 1 ? 2 : 0;
    std::size_t entry = iloc + 16;
    for (std::uint64_t n = be(out, iloc + 14, 2); n > 0; --n) {
        // Version 0 has no construction method and always counts from the start of the file. Items
        // stored in the item data box are located relative to that box and must not be moved.
        const bool in_file = method_size == 0 || (be(out, entry + 2, 2) & 15) == 0;
        const std::size_t base = entry + 4 + method_size;
        // With a base offset only the base moves, since the extents count from it; without one
        // each extent moves itself. Doing both would shift the data twice.
        if (in_file && base_size) put_be(out, base, base_size, be(out, base, base_size) + delta);
        std::size_t extent = base + base_size + 2;
        for (std::uint64_t e = be(out, base + base_size, 2); e > 0; --e) {
            const std::size_t offset = extent + index_size;
            if (in_file && !base_size) put_be(out, offset, offset_size, be(out, offset, offset_size) + delta);
            extent = offset + offset_size + length_size;
        }
        entry = extent;
    }
    return out;
}

// Within the smallest decode limit that applies (256 MiB of pixels).
constexpr long kPeakLimitKib = 256 * 1024;

TEST(HostilePictures, AHeicGridCanvasIsCheckedBeforeTheDecoderAllocatesIt) {
    if (!tool_available("heif-enc") || !tool_available("convert")) GTEST_SKIP() << "libheif-examples, ImageMagick";
    TempDir dir;
    // An odd size makes heif-enc store the picture as a grid of one tile.
    must_run({"convert", "-size", "100x60", "xc:red", "a.png"}, dir.path());
    must_run({"heif-enc", "-q", "50", "a.png", "-o", "a.heic"}, dir.path());
    const Bytes heic = read_file(dir / "a.heic");
    ASSERT_NE(box_at(heic, "grid"), std::string::npos) << "heif-enc made no grid";
    EXPECT_EQ(in_child([&] { return preview_outcome("heic", heic); }).text, "ok 100x60");

    struct Case {
        std::uint16_t width, height;
        const char* text;
    };
    // 16384 × 16384 needs 1 GiB at four bytes per pixel. 16384 × 4096 needs exactly 256 MiB,
    // passes that limit and is refused for not matching the declared 100 × 60. The last case shows
    // that moving the description does no harm by itself.
    for (const Case c :
         {Case{16384, 16384, "Memory limit exceeded"}, Case{16384, 4096, "HEIF: inconsistent image dimensions"},
          Case{4096, 4096, "HEIF: inconsistent image dimensions"}, Case{20000, 60, "Image size exceeds limit"},
          Case{100, 60, "ok 100x60"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bytes crafted = heic_with_grid_canvas(heic, c.width, c.height);
        const ChildRun run = in_child([&] { return preview_outcome("heic", crafted); });
        EXPECT_EQ(run.text, c.text);
        EXPECT_LT(run.peak_kib, kPeakLimitKib);
    }
}

TEST(HostilePictures, AHeicWhoseCodedPictureOutgrowsItsDeclaredSizeIsRefused) {
    if (!tool_available("heif-enc") || !tool_available("convert")) GTEST_SKIP() << "libheif-examples, ImageMagick";
    TempDir dir;
    must_run({"convert", "-size", "64x64", "xc:red", "a.png"}, dir.path());
    must_run({"heif-enc", "-q", "50", "a.png", "-o", "a.heic"}, dir.path());
    const Bytes heic = read_file(dir / "a.heic");
    struct Case {
        std::uint32_t width, height;
        const char* text;
    };
    // The 64 × 64 case rewrites the unit without changing the size, which proves the rewriting
    // itself sound. 8192 × 8192 comes to exactly 256 MiB, so it is the mismatch with the declared
    // size that refuses it, not the memory limit.
    for (const Case c :
         {Case{64, 64, "ok 64x64"}, Case{16384, 16384, "Memory limit exceeded"},
          Case{8192, 8192, "HEIF: inconsistent image dimensions"}, Case{20000, 64, "Image size exceeds limit"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Bytes crafted = heic_with_coded_size(heic, c.width, c.height);
        const ChildRun run = in_child([&] { return preview_outcome("heic", crafted); });
        EXPECT_EQ(run.text, c.text);
        EXPECT_LT(run.peak_kib, kPeakLimitKib);
    }
}

// An AVIF made by avifenc with the size its container declares changed.
TEST(HostilePictures, AnAvifOverThePreviewLimitsSaysSo) {
    if (!tool_available("avifenc") || !tool_available("convert")) GTEST_SKIP() << "libavif-bin, ImageMagick";
    TempDir dir;
    must_run({"convert", "-size", "16x16", "xc:red", "a.png"}, dir.path());
    must_run({"avifenc", "-s", "10", "a.png", "a.avif"}, dir.path());
    const Bytes avif = read_file(dir / "a.avif");
    const std::size_t ispe = box_at(avif, "ispe");
    ASSERT_NE(ispe, std::string::npos);
    struct Case {
        std::uint32_t width, height;
    };
    // 9000 × 8000 keeps both sides below 16384 but has 72,000,000 pixels, more than the 67,108,864
    // that fit in 256 MiB.
    for (const Case c : {Case{16385, 8}, Case{9000, 8000}, Case{40000, 40000}, Case{0, 16}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bytes crafted = avif;
        // The width follows 8 bytes of box header and 4 of version and flags, and the height
        // follows the width.
        put_be(crafted, ispe + 12, 4, c.width);
        put_be(crafted, ispe + 16, 4, c.height);
        // Calls the host decoder directly, so the text checked is its own answer and not one from
        // decode_preview_image.
        const ChildRun run = in_child([&] {
            auto r = host_decode_for_preview("avif", crafted, 360);
            return r ? std::string("ok") : test::english(r.error());
        });
        EXPECT_EQ(run.text, "Image exceeds preview limits");
        EXPECT_LT(run.peak_kib, kPeakLimitKib);
    }
}

TEST(HostilePictures, APictureWithASideOfZeroIsRefused) {
    if (!tool_available("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    // BMP3 fixes the header variant, in which the width is at offset 18 and the height at 22, as
    // the cases below expect.
    must_run({"convert", "-size", "64x8", "xc:red", "BMP3:a.bmp"}, dir.path());
    const Bytes bmp = read_file(dir / "a.bmp");
    struct Case {
        const char* name;
        const char* extension;
        Bytes bytes;
        std::size_t field;  // where the little-endian side is stored
        std::size_t width;
    };
    for (const Case& c : {Case{"bmp height", "bmp", bmp, 22, 4}, Case{"bmp width", "bmp", bmp, 18, 4}}) {
        SCOPED_TRACE(c.name);
        Bytes crafted = c.bytes;
        for (std::size_t i = 0; i < c.width; ++i) crafted.at(c.field + i) = 0;
        const ChildRun run = in_child([&] { return preview_outcome(c.extension, crafted); });
        EXPECT_EQ(run.text, "Image exceeds preview limits");
        EXPECT_LT(run.peak_kib, kPeakLimitKib);
    }
}

}  // namespace
}  // namespace varnwick
