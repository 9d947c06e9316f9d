// Damages tune headers, cartridge files and pictures at random (fixed seed)
// and feeds every damaged copy to the readers the viewers run on files from
// the user's disk: the SID header, the CRT walk, the picture signature and
// EXIF readers, and the whole picture decode with its limits. Each call must
// give a result that keeps its promises or an error with a text; the
// sanitizers catch any read out of bounds. Pictures are made by ImageMagick
// (and the HEIF/AVIF encoders where installed) at run time.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "c64_file_writers.hpp"
#include "domain/language.hpp"
#include "infra/preview/crt_reader.hpp"
#include "infra/preview/exif_reader.hpp"
#include "infra/preview/image_decode.hpp"
#include "infra/preview/image_headers.hpp"
#include "infra/preview/sid_header.hpp"

using namespace varnwick;
using namespace varnwick::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Counts broken promises past the twentieth too, though fail() stops printing there; main returns
// 1 when it is not zero.
int g_failures = 0;
// Counts accepted results, not inputs: undamaged seeds count as well, and one picture can add two,
// once for each side limit in check_picture.
std::uint64_t g_accepted = 0;

void fail(const std::string& what) {
    if (++g_failures <= 20) std::fprintf(stderr, "FAIL: %s\n", what.c_str());
}

// Returns a damaged copy with one to four changes, leaving the seed untouched for the next round.
// A cut at offset 0 empties the copy, and the loop then stops, since a remainder by a span of 0
// would be undefined. A `hot_prefix` of 0 means no part is preferred.
C64Bytes mutate(const C64Bytes& seed, std::mt19937& gen, std::size_t hot_prefix) {
    C64Bytes out = seed;
    const int changes = 1 + static_cast<int>(gen() % 4);
    for (int c = 0; c < changes && !out.empty(); ++c) {
        // Most damage lands in the header, where the lengths and offsets are.
        const std::size_t span = (gen() % 4 != 0 && hot_prefix > 0) ? std::min(hot_prefix, out.size()) : out.size();
        // The span is worked out again on each round because earlier changes may have shortened or
        // lengthened the copy.
        const std::size_t at = gen() % span;
        switch (gen() % 6) {
            case 0:
                out[at] = static_cast<std::uint8_t>(out[at] ^ (1u << (gen() % 8)));
                break;
            case 1:
                out[at] = static_cast<std::uint8_t>(gen());
                break;
            case 2:  // a length or offset field set to an extreme
                // Each of up to four bytes is drawn on its own, so a field can become FF 00 00 FF
                // as well as all ones or all zeros; near the end the run is clipped.
                for (std::size_t i = at; i < out.size() && i < at + 4; ++i) out[i] = (gen() & 1) ? 0xFF : 0x00;
                break;
            case 3:
                out.resize(at);
                break;
            case 4:
                // Inserts 1 to 16 copies of one byte. What follows moves back while the stored
                // offsets and lengths stay as they were, so they no longer match the data.
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), 1 + gen() % 16,
                           static_cast<std::uint8_t>(gen()));
                break;
            default:
                // Removes 1 to 16 bytes, clipped at the end: at offset 5 of a 10-byte copy, a draw
                // of 15 asks for an end at 21, gets 10 and drops five bytes.
                out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                          out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), at + 1 + gen() % 16)));
                break;
        }
    }
    return out;
}

template <class T>
bool refused_with_text(const Result<T>& r, const std::string& where) {
    // True means the reader refused, so the caller must not touch the value. A refusal is a good
    // outcome; it counts as a failure only when its English text is empty, and is still reported
    // as a refusal then.
    if (r.ok()) return false;
    if (word(Language::English, r.error().message).empty()) fail(where + ": an error without text");
    return true;
}

// Compares addresses, not contents, so a block must be a view into the very buffer that was passed
// in. An empty block stands for "nothing found" and passes wherever it points.
bool within(std::span<const std::uint8_t> part, const C64Bytes& whole) {
    if (part.empty()) return true;
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_sid(const C64Bytes& bytes, const std::string& where) {
    auto r = sid_header_text(bytes);
    if (refused_with_text(r, where)) return;
    ++g_accepted;
    if (bytes.size() < 0x76) fail(where + ": a header shorter than version 1's was accepted");
    // rfind with position 0 matches only at the start, so this asks whether the format begins with
    // one of the two magics.
    if (r->text.empty() || (r->format.rfind("PSID", 0) != 0 && r->format.rfind("RSID", 0) != 0))
        fail(where + ": accepted without text or format: " + r->format);
}

void check_crt(const C64Bytes& bytes, const std::string& where) {
    auto r = crt_parse_bytes(bytes, CancelFlag{});
    if (refused_with_text(r, where)) return;
    ++g_accepted;
    if (r->file_length > bytes.size()) fail(where + ": file length beyond the data");
    if (r->chips.size() > kCrtPacketLimit) fail(where + ": more packets than the limit");
    // A packet is a 16-byte header followed by its data: one at offset 64 with 8192 bytes of data
    // needs a file of at least 8272 bytes.
    for (const CrtChip& chip : r->chips)
        if (chip.offset + 16 + chip.data_length > bytes.size()) fail(where + ": a packet beyond the data");
}

void check_picture(const std::string& extension, const C64Bytes& bytes, const std::string& where) {
    // The EXIF checks go by the format found in the damaged bytes, while the decode below still
    // gets the seed's extension. The two can disagree once the signature is hit.
    const SniffedFormat format = sniff_image_format(bytes);
    if (!within(exif_tiff_block(format, bytes), bytes)) fail(where + ": EXIF block outside the data");
    if (!within(exif_item_tiff_block(bytes), bytes)) fail(where + ": EXIF item outside the data");
    (void)read_photo_metadata(bytes);
    if (auto tiff = exif_tiff_block(format, bytes); !tiff.empty()) {
        auto orientation = exif_orientation(tiff);
        if (orientation && (*orientation < 1 || *orientation > 8)) fail(where + ": orientation out of range");
    }
    // Decodes twice, the second time with a limit below the 40-pixel width of the base picture, so
    // that reducing is tried too. A refusal moves on to the other limit instead of ending the
    // check.
    for (std::uint32_t max_side : {0u, 32u}) {
        auto r = decode_preview_image(extension, bytes, max_side);
        if (refused_with_text(r, where)) continue;
        ++g_accepted;
        const Picture& p = r->picture;
        // The pixel count needs its own limit: 16384 × 8192 passes both side tests but has
        // 134,217,728 pixels, twice the 67,108,864 allowed. The last test ties the buffer to four
        // bytes per pixel.
        if (p.width == 0 || p.height == 0 || p.width > 16384 || p.height > 16384 ||
            std::uint64_t{p.width} * p.height > 67'108'864 || p.rgba.size() != std::size_t{p.width} * p.height * 4)
            fail(where + ": a picture that breaks the limits or its own size");
        if (r->source_width == 0 || r->source_height == 0) fail(where + ": no source size");
    }
}

// A file that cannot be opened gives an empty vector, not an error.
C64Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return C64Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The shell returns a non-zero status for a missing program as well as for a failed one, so both
// give false here.
bool run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct PictureSeed {
    std::string extension;
    C64Bytes bytes;
};

// Small pictures of every format the viewers decode; formats whose tool is
// missing are left out (and said so).
std::vector<PictureSeed> picture_seeds(const std::filesystem::path& folder) {
    const std::string base = (folder / "base.png").string();
    // Without the base picture nothing else can be made. The empty list lets the SID and CRT
    // rounds run, and main then fails the run on the number of formats.
    if (!run_quietly("convert -size 40x24 gradient:red-blue -fill white -draw 'rectangle 3,3 12,9' '" + base + "'")) {
        std::fprintf(stderr, "ImageMagick is missing: no picture seeds\n");
        return {};
    }
    struct Make {
        std::string extension, command;
    };
    const std::string in = "'" + base + "' ";
    auto out = [&](const std::string& name) { return "'" + (folder / name).string() + "'"; };
    // The JPEG and TIFF carry an orientation other than the upright one, so their seeds give the
    // orientation reader something to find and to damage.
    const std::vector<Make> makes = {
        {"png", "cp " + in + out("a.png")},
        {"jpg", "convert " + in + "-orient RightTop " + out("a.jpg")},
        {"gif", "convert " + in + out("a.gif")},
        {"bmp", "convert " + in + out("a.bmp")},
        {"tga", "convert " + in + out("a.tga")},
        {"tif", "convert " + in + "-orient BottomLeft " + out("a.tif")},
        {"webp", "convert " + in + out("a.webp")},
        {"ico", "convert " + in + "-define icon:auto-resize=16,32 " + out("a.ico")},
        {"heic", "heif-enc -q 50 " + in + "-o " + out("a.heic")},
        {"avif", "avifenc -s 10 " + in + out("a.avif")},
    };
    std::vector<PictureSeed> seeds;
    for (const auto& m : makes) {
        if (!run_quietly(m.command)) {
            std::fprintf(stderr, "no %s seed (its tool failed or is missing)\n", m.extension.c_str());
            continue;
        }
        // The file is looked up by extension, so each command above must write to "a." plus the
        // extension of its entry.
        seeds.push_back({m.extension, read_file(folder / ("a." + m.extension))});
    }
    return seeds;
}

}  // namespace

int main() {
    const auto started = Clock::now();
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/varnwick-preview-mutation-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    const std::filesystem::path folder = tmpl;

    // All damage is drawn from this one generator in order. Adding a seed, changing a round count
    // or lacking an encoder shifts the damage of everything that comes later.
    std::mt19937 gen(20261214);
    std::vector<C64Bytes> sids;
    for (std::uint16_t version = 1; version <= 4; ++version) {
        for (const char* magic : {"PSID", "RSID"}) {
            // RSID begins with version 2, so the loops give seven seeds: four PSID and three RSID.
            if (std::string(magic) == "RSID" && version == 1) continue;
            SidWriter w;
            w.magic = magic;
            w.version = version;
            w.sid2 = version >= 3 ? 0x42 : 0;
            w.sid3 = version >= 4 ? 0x44 : 0;
            // An RSID header must have its load and play addresses at 0.
            if (std::string(magic) == "RSID") w.load = w.play = 0;
            sids.push_back(w.bytes());
        }
    }
    std::vector<C64Bytes> crts;
    {
        CrtWriter one;
        one.packets = {{0, 0, 0x8000, 8192, 0, 8192}};
        crts.push_back(one.bytes());
        CrtWriter banks;
        banks.hardware = 19;
        banks.packets = {{0, 0, 0x8000, 256, 0, 256}, {0, 1, 0x8000, 256, 0, 256}, {2, 2, 0xA000, 128, 0, 128}};
        crts.push_back(banks.bytes());
        CrtWriter vic;
        // The trailing space fills the signature to the 16 bytes of its field.
        vic.signature = "VIC20 CARTRIDGE ";
        vic.packets = {{0, 0, 0xA000, 64, 0, 64}};
        crts.push_back(vic.bytes());
    }
    const std::vector<PictureSeed> pictures = picture_seeds(folder);

    std::uint64_t inputs = 0;
    for (std::size_t s = 0; s < sids.size(); ++s) {
        check_sid(sids[s], "sid seed " + std::to_string(s));
        // Prefers the first 0x7C bytes, the header length from version 2 on.
        for (int i = 0; i < 1500; ++i, ++inputs)
            check_sid(mutate(sids[s], gen, 0x7C), "sid " + std::to_string(s) + "/" + std::to_string(i));
    }
    for (std::size_t s = 0; s < crts.size(); ++s) {
        check_crt(crts[s], "crt seed " + std::to_string(s));
        for (int i = 0; i < 1500; ++i, ++inputs) {
            // Damage in the header and in the packet headers alike.
            check_crt(mutate(crts[s], gen, crts[s].size()), "crt " + std::to_string(s) + "/" + std::to_string(i));
        }
    }
    for (const auto& seed : pictures) {
        check_picture(seed.extension, seed.bytes, seed.extension + " seed");
        for (int i = 0; i < 400; ++i, ++inputs)
            check_picture(seed.extension, mutate(seed.bytes, gen, 512), seed.extension + "/" + std::to_string(i));
    }

    std::filesystem::remove_all(folder);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%llu damaged inputs (%zu picture formats), %llu accepted, %d failures, %.1f s\n",
                static_cast<unsigned long long>(inputs), pictures.size(), static_cast<unsigned long long>(g_accepted),
                g_failures, seconds);
    // The eight are the entries made without heif-enc and avifenc, so a machine that lacks those
    // two encoders can still pass.
    if (pictures.size() < 8) {
        std::fprintf(stderr, "FAIL: ImageMagick made fewer than the eight formats it always has\n");
        return 1;
    }
    return g_failures == 0 ? 0 : 1;
}
