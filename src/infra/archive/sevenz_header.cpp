/*
 * Reads and writes the metadata header of a 7z archive: pack streams, folders of coders, and the
 * files with their sizes, CRCs, names and times. For reading, sevenz_read_header checks the
 * signature header, loads the bytes it points to, unwraps LZMA-compressed headers and parses the
 * plain one through Cursor into a SevenZipHeader. The stream sections are parsed first, because
 * the sizes and CRCs they yield are then dealt out in order to the files that have data. For
 * writing, sevenz_header_bytes serialises the same structure through Out, and
 * sevenz_signature_header then needs those finished bytes for their length and CRC.
 */
#include "infra/archive/sevenz_header.hpp"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "domain/unicode_text.hpp"
#include "infra/archive/zip_directory.hpp"

namespace varnwick {
namespace {

// Tags that introduce or close each section and property of the header. kEnd is 0, which is also
// what a failed read yields, so the parsing loops have to test failed() before they take a 0 for a
// proper end.
enum Id : std::uint8_t {
    kEnd = 0,
    kHeader = 1,
    kArchiveProperties = 2,
    kAdditionalStreamsInfo = 3,
    kMainStreamsInfo = 4,
    kFilesInfo = 5,
    kPackInfo = 6,
    kUnpackInfo = 7,
    kSubStreamsInfo = 8,
    kSize = 9,
    kCrc = 10,
    kFolder = 11,
    kCodersUnpackSize = 12,
    kNumUnpackStream = 13,
    kEmptyStream = 14,
    kEmptyFile = 15,
    kAnti = 16,
    kName = 17,
    kCTime = 18,
    kATime = 19,
    kMTime = 20,
    kWinAttributes = 21,
    kEncodedHeader = 23,
    kDummy = 25,
};

constexpr std::array<std::uint8_t, 6> kSignature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// Far above any real header: a claim beyond it is damage, never an allocation.
constexpr std::uint64_t kMaxHeaderSize = 1ull << 30;
// Second cap on counts, 67,108,864, since an element in memory can take much more than the one
// header byte that count() asks for. read_substreams holds the running total over all folders to
// it as well.
constexpr std::uint64_t kMaxCount = 1ull << 26;

// zlib takes the length as a uInt, which can be narrower than size_t, so the data goes through in
// pieces of at most 1 GiB, with the CRC carried from one to the next. Empty input gives zlib's
// starting value, 0.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        crc = crc32(crc, bytes.data() + done, n);
        done += n;
    }
    return static_cast<std::uint32_t>(crc);
}

// For headers that use a feature this parser does not handle, as opposed to zip_corrupted_error(),
// which reports contents that contradict themselves or end early.
Error unsupported() { return Error(ErrorKind::Unsupported, msg("unsupported 7z header")); }

// Reading the header's bytes: any read past the end is damage.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool failed() const { return failed_; }
    bool at_end() const { return at_ >= bytes_.size(); }

    // Past the end this returns 0 and sets failed_ without moving, so callers can read several
    // values in a row and check failed() once afterwards.
    std::uint8_t byte() {
        if (at_ >= bytes_.size()) return fail();
        return bytes_[at_++];
    }
    // Variable-length integer: the count of leading one bits in the first byte tells how many
    // bytes follow, lowest first, and the bits below the first zero bit are the top of the value.
    // For 0x81 0x2C, one leading one bit brings in 0x2C, the remaining bits give 1, and the result
    // is 0x2C | 1 << 8 = 300. A first byte of 0xFF is followed by a full eight bytes.
    std::uint64_t number() {
        const std::uint8_t first = byte();
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                const std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= static_cast<std::uint64_t>(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count of things each written with at least one byte (a file with
    // its name, a stream with its size): more than the header has left is
    // damage, and nothing is allocated for it.
    std::uint64_t count() {
        const std::uint64_t n = number();
        if (n > kMaxCount || n > bytes_.size() - std::min(at_, bytes_.size())) fail();
        // After any failure, even one from an earlier read, the count is 0, so callers size their
        // vectors to nothing and find the error at their next failed() check.
        return failed_ ? 0 : n;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        return v;
    }
    // Returns a view into the header bytes, not a copy, so it is valid only as long as the buffer
    // under the cursor. An overlong request moves to the end, which makes later byte reads fail
    // too instead of picking up in the middle of the data.
    std::span<const std::uint8_t> take(std::uint64_t n) {
        if (n > bytes_.size() - at_) {
            fail();
            at_ = bytes_.size();
            return {};
        }
        auto out = bytes_.subspan(at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return out;
    }
    // Flags are packed from the highest bit down: 0xA0 with n = 3 gives true, false, true. The
    // vector is allocated before any byte is read, so n must already be bounded, as it is when it
    // comes from count().
    std::vector<bool> bits(std::uint64_t n) {
        std::vector<bool> out(static_cast<std::size_t>(n));
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (i % 8 == 0) b = byte();
            out[i] = (b & (0x80 >> (i % 8))) != 0;
        }
        return out;
    }
    // An "all defined" byte, then the bit vector when it is 0.
    std::vector<bool> defined(std::uint64_t n) {
        if (byte() != 0) return std::vector<bool>(static_cast<std::size_t>(n), true);
        return bits(n);
    }

private:
    std::uint8_t fail() {
        failed_ = true;
        return 0;
    }
    std::span<const std::uint8_t> bytes_;
    // Never exceeds bytes_.size(), which is what keeps the subtraction in take() from wrapping.
    std::size_t at_ = 0;
    // Sticky: nothing clears it, so one check at the end of a section covers every read before it.
    bool failed_ = false;
};

// The result has one slot per item, but only the items marked as defined have four CRC bytes in
// the header; the others stay nullopt.
std::vector<std::optional<std::uint32_t>> read_digests(Cursor& c, std::uint64_t n) {
    const std::vector<bool> def = c.defined(n);
    std::vector<std::optional<std::uint32_t>> out(def.size());
    for (std::size_t i = 0; i < def.size(); ++i) {
        if (def[i]) out[i] = c.u32();
    }
    return out;
}

Status read_pack_info(Cursor& c, SevenZipHeader& h) {
    h.pack_pos = c.number();
    const std::uint64_t n = c.count();
    h.pack_sizes.assign(n, 0);
    h.pack_crcs.assign(n, std::nullopt);
    for (;;) {
        const std::uint64_t id = c.number();
        // Has to come before the kEnd test: a truncated header reads as id 0 and would otherwise
        // pass for a complete section.
        if (c.failed()) return zip_corrupted_error();
        if (id == kEnd) return {};
        if (id == kSize) {
            for (auto& s : h.pack_sizes) s = c.number();
        } else if (id == kCrc) {
            h.pack_crcs = read_digests(c, n);
        } else {
            return unsupported();
        }
    }
}

// Parses one folder, a small graph of coders. In and out streams are numbered across all its
// coders in order, and the bind pairs and packed streams refer to those running numbers.
Status read_folder(Cursor& c, SevenZipFolder& f) {
    const std::uint64_t coders = c.count();
    // The limits of 64 coders and 64 streams per coder keep both totals at 4096 or below, so the
    // sums and the loops over them stay small.
    if (coders == 0 || coders > 64) return zip_corrupted_error();
    std::uint64_t ins = 0, outs = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        const std::uint8_t flags = c.byte();
        if (flags & 0x80) return unsupported();  // alternative methods: never written in practice
        SevenZipCoder coder;
        // The low four bits of the flags are the length of the coder's id, 0x10 says that stream
        // counts follow, and 0x20 that a sized block of properties follows.
        auto id = c.take(flags & 0x0F);
        coder.id.assign(id.begin(), id.end());
        if (flags & 0x10) {
            coder.in_streams = c.count();
            coder.out_streams = c.count();
            if (coder.in_streams > 64 || coder.out_streams > 64) return zip_corrupted_error();
        }
        if (flags & 0x20) {
            auto props = c.take(c.number());
            coder.properties.assign(props.begin(), props.end());
        }
        ins += coder.in_streams;
        outs += coder.out_streams;
        f.coders.push_back(std::move(coder));
    }
    // Each out stream but one must feed an in stream, so outs - 1 may not exceed ins. The check
    // also keeps the computation of packed below from wrapping.
    if (outs == 0 || ins + 1 < outs) return zip_corrupted_error();
    for (std::uint64_t i = 0; i + 1 < outs; ++i) {
        const std::uint64_t in = c.number(), out = c.number();
        if (in >= ins || out >= outs) return zip_corrupted_error();
        f.bind_pairs.emplace_back(in, out);
    }
    // In streams not fed by another coder are fed from the archive. With 7 in streams and 4 out
    // streams there are 3 bind pairs, which leaves 7 - 3 = 4 packed streams; a lone coder with one
    // of each has no pairs and one packed stream.
    const std::uint64_t packed = ins - (outs - 1);
    // A single packed stream has no index in the header, so it is found as the in stream that no
    // bind pair names. Reading a number here would consume the start of the next item.
    if (packed == 1) {
        for (std::uint64_t i = 0; i < ins; ++i) {
            const bool bound = std::any_of(f.bind_pairs.begin(), f.bind_pairs.end(),
                                           [i](const auto& p) { return p.first == i; });
            if (!bound) {
                f.packed_streams.push_back(i);
                break;
            }
        }
        if (f.packed_streams.empty()) return zip_corrupted_error();
    } else {
        for (std::uint64_t i = 0; i < packed; ++i) f.packed_streams.push_back(c.number());
    }
    return c.failed() ? Status(zip_corrupted_error()) : Status{};
}

// All the folder descriptions come first, then the unpack sizes of every folder, then optional
// CRCs. The sizes can only be read after the coders, since each folder has one size per out
// stream.
Status read_unpack_info(Cursor& c, SevenZipHeader& h) {
    if (c.number() != kFolder) return zip_corrupted_error();
    const std::uint64_t n = c.count();
    if (c.byte() != 0) return unsupported();  // folders kept in another stream
    h.folders.assign(n, {});
    for (auto& f : h.folders) {
        if (Status s = read_folder(c, f); !s) return s;
    }
    if (c.number() != kCodersUnpackSize) return zip_corrupted_error();
    for (auto& f : h.folders) {
        std::uint64_t outs = 0;
        for (const auto& coder : f.coders) outs += coder.out_streams;
        f.unpack_sizes.resize(outs);
        for (auto& s : f.unpack_sizes) s = c.number();
    }
    for (;;) {
        const std::uint64_t id = c.number();
        if (c.failed()) return zip_corrupted_error();
        if (id == kEnd) return {};
        if (id != kCrc) return unsupported();
        auto crcs = read_digests(c, n);
        for (std::size_t i = 0; i < crcs.size(); ++i) h.folders[i].crc = crcs[i];
    }
}

// The sizes and CRCs of every stream the folders hold, in order.
struct Substreams {
    std::vector<std::uint64_t> sizes;
    std::vector<std::optional<std::uint32_t>> crcs;
};

// Splits each folder's output into its streams. With present false nothing is read from the
// cursor, and each folder keeps the substream count it already has. sizes and crcs come out with
// equal length, which read_files_info relies on when it indexes both after checking only sizes.
Result<Substreams> read_substreams(Cursor& c, SevenZipHeader& h, bool present) {
    std::uint64_t id = present ? c.number() : std::uint64_t{kEnd};
    if (id == kNumUnpackStream) {
        for (auto& f : h.folders) f.substreams = c.count();
        id = c.number();
    }
    Substreams out;
    for (const auto& f : h.folders) {
        if (f.substreams == 0) continue;
        std::uint64_t sum = 0;
        if (id == kSize) {
            for (std::uint64_t i = 0; i + 1 < f.substreams; ++i) {
                const std::uint64_t s = c.number();
                // Comparing with what is left of the folder, rather than adding first, keeps the
                // sum from overflowing and the final subtraction from going below zero.
                if (c.failed() || s > f.unpack_size() - sum) return zip_corrupted_error();
                sum += s;
                out.sizes.push_back(s);
            }
        } else if (f.substreams != 1) {
            // Without a size list only a folder with a single stream is unambiguous: that stream
            // takes the folder's whole unpack size.
            return zip_corrupted_error();
        }
        // The last size is not stored but is what remains: a folder of 100 bytes with three
        // streams and stored sizes 30 and 50 gives 20 for the third.
        out.sizes.push_back(f.unpack_size() - sum);
        if (c.failed() || out.sizes.size() > kMaxCount) return zip_corrupted_error();
    }
    if (id == kSize) id = c.number();
    // A folder with one stream and a CRC of its own already covers that stream, so the digest list
    // leaves it out. The number of digests to read therefore counts only the streams of the other
    // folders.
    std::uint64_t unknown = 0;
    for (const auto& f : h.folders) {
        if (!(f.substreams == 1 && f.crc)) unknown += f.substreams;
    }
    std::vector<std::optional<std::uint32_t>> digests;
    while (id != kEnd) {
        if (c.failed()) return zip_corrupted_error();
        if (id != kCrc) return unsupported();
        digests = read_digests(c, unknown);
        id = c.number();
    }
    std::size_t next = 0;
    for (const auto& f : h.folders) {
        if (f.substreams == 1 && f.crc) {
            out.crcs.push_back(f.crc);
            continue;
        }
        for (std::uint64_t i = 0; i < f.substreams; ++i) {
            // With no CRC section digests is empty, and each of these streams gets nullopt.
            out.crcs.push_back(next < digests.size() ? digests[next] : std::nullopt);
            ++next;
        }
    }
    if (c.failed()) return zip_corrupted_error();
    return out;
}

Result<Substreams> read_streams_info(Cursor& c, SevenZipHeader& h) {
    std::uint64_t id = c.number();
    if (id == kPackInfo) {
        if (Status s = read_pack_info(c, h); !s) return std::move(s).take_error();
        id = c.number();
    }
    if (id == kUnpackInfo) {
        if (Status s = read_unpack_info(c, h); !s) return std::move(s).take_error();
        id = c.number();
    }
    const bool sub = id == kSubStreamsInfo;
    // Called even when the section is absent, because the sizes must then be derived from the
    // folders. In that case id still holds the tag after the unpack info, which has to be kEnd;
    // otherwise the section has consumed its own kEnd and the next tag is read.
    auto streams = read_substreams(c, h, sub);
    if (!streams) return streams;
    if (sub) id = c.number();
    if (id != kEnd || c.failed()) return zip_corrupted_error();
    return streams;
}

// Units are little-endian. A surrogate pair is joined into one code point: D83D DE00 gives 0x10000
// + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is passed to append_utf8
// unchanged, and an odd last byte is ignored.
std::string utf8_of_utf16(std::span<const std::uint8_t> units) {
    std::string out;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
        std::uint32_t cp = units[i] | (units[i + 1] << 8);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < units.size()) {
            const std::uint32_t low = units[i + 2] | (units[i + 3] << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        append_utf8(out, cp);
    }
    return out;
}

// Adds the name as little-endian UTF-16 plus a zero unit, the terminator read_names searches for.
// The lead byte sets the sequence length, and a sequence cut off by the end of the string is built
// from the bytes that are there.
void append_utf16(std::vector<std::uint8_t>& out, std::string_view utf8) {
    const auto unit = [&out](std::uint32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        std::uint32_t cp = b;
        std::size_t len = 1;
        if (b >= 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else if (b >= 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            len = 2;
        }
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) {
            cp = (cp << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    unit(0);
}

// Names are stored back to back in file order, each closed by a zero unit. The leading byte must
// be 0, meaning that the names follow right here.
Status read_names(std::vector<SevenZipFile>& files, std::span<const std::uint8_t> data) {
    Cursor d(data);
    if (d.byte() != 0) return unsupported();
    auto rest = d.take(data.size() - 1);
    std::size_t at = 0;
    for (auto& f : files) {
        std::size_t end = at;
        while (end + 1 < rest.size() && (rest[end] | rest[end + 1]) != 0) end += 2;
        // The scan ran out before a terminator, so there are fewer names than files.
        if (end + 1 >= rest.size()) return zip_corrupted_error();
        f.name = utf8_of_utf16(rest.subspan(at, end - at));
        at = end + 2;
    }
    return {};
}

// Shared reader for the optional per-file values: the defined flags, a byte that must be 0, then
// values only for the flagged files. field selects the member to fill and read decodes one value;
// files without a value are left untouched.
template <typename T, typename Read>
Status read_per_file(std::span<const std::uint8_t> data, std::vector<SevenZipFile>& files,
                     std::optional<T> SevenZipFile::*field, Read read) {
    Cursor d(data);
    const std::vector<bool> def = d.defined(files.size());
    if (d.byte() != 0) return unsupported();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (def[i]) files[i].*field = read(d);
    }
    if (d.failed()) return zip_corrupted_error();
    return {};
}

Status read_files_info(Cursor& c, SevenZipHeader& h, const Substreams& streams) {
    const std::uint64_t n = c.count();
    h.files.assign(n, {});
    std::vector<bool> empty_stream(n, false), empty_file, anti;
    for (;;) {
        const std::uint64_t id = c.number();
        if (c.failed()) return zip_corrupted_error();
        if (id == kEnd) break;
        // Each property carries its length, so the main cursor moves past all of it at once.
        // However much the handler below reads, the next tag is found in the right place.
        const auto data = c.take(c.number());
        if (c.failed()) return zip_corrupted_error();
        Cursor d(data);
        // The empty-file and anti vectors have one bit per file without data, not per file, so
        // kEmptyStream has to come before them; until then the count is 0.
        std::uint64_t empties = static_cast<std::uint64_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
        Status s;
        switch (id) {
            case kEmptyStream: empty_stream = d.bits(n); break;
            case kEmptyFile: empty_file = d.bits(empties); break;
            case kAnti: anti = d.bits(empties); break;
            case kName: s = read_names(h.files, data); break;
            case kCTime: s = read_per_file(data, h.files, &SevenZipFile::ctime, [](Cursor& r) { return r.u64(); }); break;
            case kATime: s = read_per_file(data, h.files, &SevenZipFile::atime, [](Cursor& r) { return r.u64(); }); break;
            case kMTime: s = read_per_file(data, h.files, &SevenZipFile::mtime, [](Cursor& r) { return r.u64(); }); break;
            case kWinAttributes:
                s = read_per_file(data, h.files, &SevenZipFile::attributes, [](Cursor& r) { return r.u32(); });
                break;
            case kDummy: break;
            default: return unsupported();
        }
        // The handlers that are given data open their own cursor and report through s, while the
        // bit vectors are read through d, hence the two checks.
        if (!s) return s;
        if (d.failed()) return zip_corrupted_error();
    }
    // Two separate positions: stream runs over the files with data, empty over those without. With
    // empty_stream 0,1,1 and empty_file 1,0 the first file takes stream 0, the second is an empty
    // file and the third a directory.
    std::size_t stream = 0, empty = 0;
    for (std::size_t i = 0; i < h.files.size(); ++i) {
        SevenZipFile& f = h.files[i];
        f.has_stream = !empty_stream[i];
        if (f.has_stream) {
            if (stream >= streams.sizes.size()) return zip_corrupted_error();
            f.size = streams.sizes[stream];
            f.crc = streams.crcs[stream];
            ++stream;
        } else {
            const bool is_empty_file = empty < empty_file.size() && empty_file[empty];
            f.anti = empty < anti.size() && anti[empty];
            f.is_dir = !is_empty_file;
            ++empty;
        }
    }
    // Streams left over mean that the folders hold data no file claims.
    if (stream != streams.sizes.size()) return zip_corrupted_error();
    return {};
}

// Checks that the pack streams, laid end to end after the signature header, fit in the file. The
// file must be at least as long as that header; end then never passes file_size and the
// subtractions cannot wrap.
Status check_layout(const SevenZipHeader& h, std::uint64_t file_size) {
    std::uint64_t end = kSevenZipSignatureHeaderSize;
    if (h.pack_pos > file_size - end) return zip_corrupted_error();
    end += h.pack_pos;
    for (std::uint64_t s : h.pack_sizes) {
        if (s > file_size - end) return zip_corrupted_error();
        end += s;
    }
    // Folders take pack streams in order, so the totals must agree for the indices from
    // first_pack_stream() to match real pack sizes.
    std::size_t packed = 0;
    for (const auto& f : h.folders) packed += f.packed_streams.size();
    if (packed != h.pack_sizes.size()) return zip_corrupted_error();
    return {};
}

// The bytes of a header kept LZMA-compressed in a packed stream.
Result<std::vector<std::uint8_t>> decode_header(const SevenZipSource& file, const SevenZipHeader& info) {
    if (info.folders.size() != 1 || info.pack_sizes.size() != 1) return unsupported();
    const SevenZipFolder& f = info.folders[0];
    if (f.coders.size() != 1) return unsupported();
    const SevenZipCoder& coder = f.coders[0];
    // liblzma expects the filter chain to be closed by an entry with LZMA_VLI_UNKNOWN, which is
    // why there are two entries for one filter.
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    const std::vector<std::uint8_t> lzma1 = {0x03, 0x01, 0x01}, lzma2 = {0x21};
    if (coder.id == lzma1) {
        filters[0].id = LZMA_FILTER_LZMA1;
    } else if (coder.id == lzma2) {
        filters[0].id = LZMA_FILTER_LZMA2;
    } else {
        return unsupported();
    }
    const std::uint64_t unpacked = f.unpack_size();
    const std::uint64_t packed = info.pack_sizes[0];
    if (unpacked > kMaxHeaderSize || packed > kMaxHeaderSize) return zip_corrupted_error();
    // Must come before the read: it bounds pack_pos and the packed size by the file, and makes
    // sure that the folder uses exactly one packed stream.
    if (Status s = check_layout(info, file.size); !s) return std::move(s).take_error();
    std::vector<std::uint8_t> in(static_cast<std::size_t>(packed));
    auto got = file.read_at(kSevenZipSignatureHeaderSize + info.pack_pos, in);
    if (!got) return std::move(got).take_error();
    if (*got != in.size()) return zip_corrupted_error();
    if (lzma_properties_decode(&filters[0], nullptr, coder.properties.data(), coder.properties.size()) != LZMA_OK) {
        return zip_corrupted_error();
    }
    lzma_stream z = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_decoder(&z, filters);
    // lzma_properties_decode allocated the options with malloc and leaves them to the caller. They
    // are released before the result of the decoder setup is tested, so both outcomes free them.
    free(filters[0].options);
    if (init != LZMA_OK) return zip_corrupted_error();
    // The output grows with what really decodes: a claimed size is no
    // allocation until the data backs it.
    std::vector<std::uint8_t> out;
    z.next_in = in.data();
    z.avail_in = in.size();
    // Without an end marker the stream ends where its known size is reached.
    lzma_ret rc = LZMA_OK;
    std::size_t done = 0;
    while (done < unpacked && rc == LZMA_OK) {
        if (done == out.size()) {
            // Starts at 64 KiB and doubles, capped at the stated size: for 200,000 bytes the
            // buffer grows to 65,536, then 131,072, then 200,000. The cap also means that out
            // holds exactly the decoded bytes when done reaches unpacked, so the CRC below can
            // cover the whole vector.
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(unpacked, std::max<std::size_t>(out.size() * 2, 1 << 16))));
        }
        z.next_out = out.data() + done;
        z.avail_out = out.size() - done;
        const std::size_t before_in = z.avail_in, before_out = done;
        rc = lzma_code(&z, LZMA_RUN);
        done = out.size() - z.avail_out;
        if (z.avail_in == before_in && done == before_out) break;  // no progress: the data ends short
    }
    lzma_end(&z);
    // LZMA_OK is as good as LZMA_STREAM_END here, because the loop stops once the known size is
    // out, which may be before the decoder reports an end.
    if (done != unpacked || (rc != LZMA_OK && rc != LZMA_STREAM_END)) return zip_corrupted_error();
    if (f.crc && crc32_of(out) != *f.crc) return zip_checksum_error();
    return out;
}

// The sections have a fixed order: archive properties, main streams, files, kEnd. Each is
// optional, so id always holds the next tag not yet handled.
Status read_plain_header(Cursor& c, SevenZipHeader& h) {
    std::uint64_t id = c.number();
    if (id == kArchiveProperties) {
        for (;;) {
            if (c.number() == 0) break;
            // Property contents are skipped by their length and not kept, so they do not survive
            // reading a header and writing it again.
            c.take(c.number());
            if (c.failed()) return zip_corrupted_error();
        }
        id = c.number();
    }
    if (id == kAdditionalStreamsInfo) return unsupported();
    Substreams streams;
    if (id == kMainStreamsInfo) {
        auto s = read_streams_info(c, h);
        if (!s) return std::move(s).take_error();
        streams = std::move(*s);
        id = c.number();
    }
    if (id == kFilesInfo) {
        if (Status s = read_files_info(c, h, streams); !s) return s;
        // Streams with data but no file list cannot be assigned to anything.
        id = c.number();
    } else if (!streams.sizes.empty()) {
        return zip_corrupted_error();
    }
    if (id != kEnd || c.failed()) return zip_corrupted_error();
    return {};
}

// --- writing ---

class Out {
public:
    std::vector<std::uint8_t> bytes;
    void byte(std::uint8_t b) { bytes.push_back(b); }
    void number(std::uint64_t v) {
        int n = 0;
        while (n < 8 && v >= (1ull << (7 * (n + 1)))) ++n;
        const std::uint8_t marks = static_cast<std::uint8_t>(0xFF00 >> n);
        const std::uint8_t high = n < 8 ? static_cast<std::uint8_t>(v >> (8 * n)) : 0;
        byte(static_cast<std::uint8_t>(marks | high));
        for (int i = 0; i < n; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void append(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void bits(const std::vector<bool>& v) {
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i]) b |= static_cast<std::uint8_t>(0x80 >> (i % 8));
            if (i % 8 == 7) {
                byte(b);
                b = 0;
            }
        }
        // A last group of fewer than eight flags is written with zeros in its unused low bits.
        if (v.size() % 8 != 0) byte(b);
    }
    // Writes the short form, a single 1, when every item has a value, and otherwise 0 and the
    // flags.
    void defined(const std::vector<bool>& v) {
        if (std::all_of(v.begin(), v.end(), [](bool b) { return b; })) {
            byte(1);
        } else {
            byte(0);
            bits(v);
        }
    }
    void digests(const std::vector<std::optional<std::uint32_t>>& crcs) {
        std::vector<bool> def;
        for (const auto& c : crcs) def.push_back(c.has_value());
        defined(def);
        for (const auto& c : crcs) {
            if (c) u32(*c);
        }
    }
    // The length goes ahead of the contents, so the body is built in an Out of its own first.
    void property(std::uint8_t id, const Out& body) {
        byte(id);
        number(body.bytes.size());
        append(body.bytes);
    }
};

template <typename T, typename Write>
void write_per_file(Out& o, std::uint8_t id, const std::vector<SevenZipFile>& files,
                    std::optional<T> SevenZipFile::*field, Write write) {
    std::vector<bool> def;
    for (const auto& f : files) def.push_back((f.*field).has_value());
    // With no value in any file the property is left out altogether, and reading it back leaves
    // the fields unset.
    if (std::none_of(def.begin(), def.end(), [](bool b) { return b; })) return;
    Out body;
    body.defined(def);
    body.byte(0);
    for (const auto& f : files) {
        if (f.*field) write(body, *(f.*field));
    }
    o.property(id, body);
}

void write_folder(Out& o, const SevenZipFolder& f) {
    o.number(f.coders.size());
    for (const auto& c : f.coders) {
        const bool complex = c.in_streams != 1 || c.out_streams != 1;
        // The id's length shares this byte with the flag bits, so an id may have at most 15 bytes;
        // a longer one would spill into 0x10 and above.
        std::uint8_t flags = static_cast<std::uint8_t>(c.id.size());
        if (complex) flags |= 0x10;
        if (!c.properties.empty()) flags |= 0x20;
        o.byte(flags);
        o.append(c.id);
        if (complex) {
            o.number(c.in_streams);
            o.number(c.out_streams);
        }
        if (!c.properties.empty()) {
            o.number(c.properties.size());
            o.append(c.properties);
        }
    }
    for (const auto& [in, out] : f.bind_pairs) {
        o.number(in);
        o.number(out);
    }
    // A single packed stream is left out because read_folder works it out from the bind pairs and
    // would not expect a number here.
    if (f.packed_streams.size() > 1) {
        for (std::uint64_t p : f.packed_streams) o.number(p);
    }
}

// Writes the pack, unpack and substream sections in the order read_streams_info expects. It
// indexes the files with data by substream, so the two totals must be equal, which
// sevenz_header_bytes checks beforehand.
void write_streams(Out& o, const SevenZipHeader& h) {
    o.byte(kMainStreamsInfo);
    o.byte(kPackInfo);
    o.number(h.pack_pos);
    o.number(h.pack_sizes.size());
    o.byte(kSize);
    for (std::uint64_t s : h.pack_sizes) o.number(s);
    if (std::any_of(h.pack_crcs.begin(), h.pack_crcs.end(), [](const auto& c) { return c.has_value(); })) {
        o.byte(kCrc);
        o.digests(h.pack_crcs);
    }
    o.byte(kEnd);

    o.byte(kUnpackInfo);
    o.byte(kFolder);
    o.number(h.folders.size());
    o.byte(0);
    for (const auto& f : h.folders) write_folder(o, f);
    o.byte(kCodersUnpackSize);
    for (const auto& f : h.folders) {
        for (std::uint64_t s : f.unpack_sizes) o.number(s);
    }
    if (std::any_of(h.folders.begin(), h.folders.end(), [](const auto& f) { return f.crc.has_value(); })) {
        std::vector<std::optional<std::uint32_t>> crcs;
        for (const auto& f : h.folders) crcs.push_back(f.crc);
        o.byte(kCrc);
        o.digests(crcs);
    }
    o.byte(kEnd);

    o.byte(kSubStreamsInfo);
    o.byte(kNumUnpackStream);
    for (const auto& f : h.folders) o.number(f.substreams);
    // The files with data, in order, are the folders' substreams.
    std::vector<const SevenZipFile*> streams;
    for (const auto& f : h.files) {
        if (f.has_stream) streams.push_back(&f);
    }
    o.byte(kSize);
    std::size_t at = 0;
    for (const auto& f : h.folders) {
        for (std::uint64_t i = 0; i < f.substreams; ++i, ++at) {
            // The last size of each folder is omitted, as the reader takes it from the remainder.
            // A folder with one stream therefore adds nothing after the kSize tag.
            if (i + 1 < f.substreams) o.number(streams[at]->size);
        }
    }
    std::vector<std::optional<std::uint32_t>> crcs;
    at = 0;
    for (const auto& f : h.folders) {
        // Must match the rule for unknown in read_substreams: a lone stream whose folder has a CRC
        // is skipped, though at still moves past it. Listing it would shift every later digest.
        if (f.substreams == 1 && f.crc) {
            ++at;
            continue;
        }
        for (std::uint64_t i = 0; i < f.substreams; ++i, ++at) crcs.push_back(streams[at]->crc);
    }
    if (std::any_of(crcs.begin(), crcs.end(), [](const auto& c) { return c.has_value(); })) {
        o.byte(kCrc);
        o.digests(crcs);
    }
    // The first end tag closes the substreams, the second the whole streams section.
    o.byte(kEnd);
    o.byte(kEnd);
}

void write_files(Out& o, const SevenZipHeader& h) {
    o.byte(kFilesInfo);
    o.number(h.files.size());
    std::vector<bool> empty_stream, empty_file, anti;
    for (const auto& f : h.files) {
        empty_stream.push_back(!f.has_stream);
        if (!f.has_stream) {
            // These two vectors grow only for files without data, to match the count
            // read_files_info takes from the empty-stream flags. That is also why kEmptyStream is
            // written before them.
            empty_file.push_back(!f.is_dir);
            anti.push_back(f.anti);
        }
    }
    const auto any = [](const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) != v.end(); };
    if (any(empty_stream)) {
        Out body;
        body.bits(empty_stream);
        o.property(kEmptyStream, body);
        if (any(empty_file)) {
            Out files;
            files.bits(empty_file);
            o.property(kEmptyFile, files);
        }
        if (any(anti)) {
            Out anti_body;
            anti_body.bits(anti);
            o.property(kAnti, anti_body);
        }
    }
    Out names;
    names.byte(0);
    for (const auto& f : h.files) append_utf16(names.bytes, f.name);
    o.property(kName, names);
    const auto u64 = [](Out& out, std::uint64_t v) { out.u64(v); };
    write_per_file(o, kCTime, h.files, &SevenZipFile::ctime, u64);
    write_per_file(o, kATime, h.files, &SevenZipFile::atime, u64);
    write_per_file(o, kMTime, h.files, &SevenZipFile::mtime, u64);
    write_per_file(o, kWinAttributes, h.files, &SevenZipFile::attributes,
                   [](Out& out, std::uint32_t v) { out.u32(v); });
    o.byte(kEnd);
}

}  // namespace

// The source keeps a reference to the file, so the file must outlive it. The size is taken once,
// here.
SevenZipSource sevenz_source_of(const platform::RandomReadFile& file) {
    return SevenZipSource{[&file](std::uint64_t offset, std::span<std::uint8_t> out) { return file.read_at(offset, out); },
                          file.size()};
}

// The folder's final output is the one out stream that no bind pair feeds into another coder. With
// the single pair (in 0, out 1), out stream 1 is internal and the size of out stream 0 is
// returned. The result is 0 when no such stream exists.
std::uint64_t SevenZipFolder::unpack_size() const {
    for (std::size_t i = 0; i < unpack_sizes.size(); ++i) {
        const bool bound =
            std::any_of(bind_pairs.begin(), bind_pairs.end(), [i](const auto& p) { return p.second == i; });
        if (!bound) return unpack_sizes[i];
    }
    return 0;
}

// Running total of packed streams, giving each folder the index of its first entry in pack_sizes:
// folders with 1, 4 and 1 packed streams give 0, 1, 5.
std::vector<std::size_t> SevenZipHeader::first_pack_stream() const {
    std::vector<std::size_t> out;
    std::size_t at = 0;
    for (const auto& f : folders) {
        out.push_back(at);
        at += f.packed_streams.size();
    }
    return out;
}

Result<SevenZipHeader> sevenz_read_header(const SevenZipSource& file) {
    std::array<std::uint8_t, kSevenZipSignatureHeaderSize> start{};
    auto got = file.read_at(0, start);
    if (!got) return std::move(got).take_error();
    if (*got != start.size() || !std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
        return zip_corrupted_error();
    }
    if (start[6] != 0) return unsupported();
    Cursor s{std::span<const std::uint8_t>(start).subspan(8)};
    const std::uint32_t start_crc = s.u32();
    // The CRC at byte 8 covers everything from byte 12 on, so the offset, size and header CRC are
    // verified before any of them is used.
    if (crc32_of(std::span(start).subspan(12)) != start_crc) return zip_checksum_error();
    const std::uint64_t offset = s.u64(), size = s.u64();
    const std::uint32_t header_crc = s.u32();
    const std::uint64_t room = file.size - kSevenZipSignatureHeaderSize;
    // An archive without entries has no header at all.
    if (size == 0 && offset == 0) return SevenZipHeader{};
    // offset is compared with room first, so that room - offset cannot wrap.
    if (size == 0 || size > kMaxHeaderSize || offset > room || size > room - offset) return zip_corrupted_error();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    auto read = file.read_at(kSevenZipSignatureHeaderSize + offset, bytes);
    if (!read) return std::move(read).take_error();
    if (*read != bytes.size()) return zip_corrupted_error();
    if (crc32_of(bytes) != header_crc) return zip_checksum_error();
    // An encoded header decodes to another header, which may be encoded again. Four rounds allow
    // three such layers around a plain header, and the limit ends the loop for data that keeps
    // unpacking to encoded headers.
    for (int round = 0; round < 4; ++round) {
        Cursor c(bytes);
        const std::uint64_t id = c.number();
        if (id == kHeader) {
            SevenZipHeader h;
            if (Status st = read_plain_header(c, h); !st) return std::move(st).take_error();
            if (Status st = check_layout(h, file.size); !st) return std::move(st).take_error();
            return h;
        }
        if (id != kEncodedHeader) return zip_corrupted_error();
        // Describes only where the compressed header lies, so it is kept apart from the result and
        // dropped after decoding.
        SevenZipHeader info;
        auto streams = read_streams_info(c, info);
        if (!streams) return std::move(streams).take_error();
        auto decoded = decode_header(file, info);
        if (!decoded) return std::move(decoded).take_error();
        bytes = std::move(*decoded);
    }
    return zip_corrupted_error();
}

Result<std::vector<std::uint8_t>> sevenz_header_bytes(const SevenZipHeader& h) {
    std::size_t streams = 0;
    for (const auto& f : h.files) streams += f.has_stream ? 1 : 0;
    std::uint64_t substreams = 0;
    for (const auto& f : h.folders) substreams += f.substreams;
    // write_streams looks up one file with data for each substream, so unequal totals would make
    // it read past its list or leave files out.
    if (streams != substreams) return zip_corrupted_error();
    // An archive without entries is its signature header alone, as 7z writes it.
    if (h.files.empty() && h.folders.empty()) return std::vector<std::uint8_t>();
    Out o;
    o.byte(kHeader);
    if (!h.folders.empty()) write_streams(o, h);
    if (!h.files.empty()) write_files(o, h);
    o.byte(kEnd);
    return std::move(o.bytes);
}

// Produces 32 bytes: the signature, two version bytes, a CRC, and the 20-byte tail that CRC
// covers. The tail is built first because its CRC stands ahead of it. For an archive without
// entries header_offset must be 0 too, since the reader accepts a size of 0 only together with
// offset 0.
std::vector<std::uint8_t> sevenz_signature_header(std::uint64_t header_offset,
                                                  std::span<const std::uint8_t> header_bytes) {
    Out tail;
    tail.u64(header_offset);
    tail.u64(header_bytes.size());
    tail.u32(crc32_of(header_bytes));
    Out o;
    o.append(kSignature);
    o.byte(0);
    o.byte(4);
    o.u32(crc32_of(tail.bytes));
    o.append(tail.bytes);
    return std::move(o.bytes);
}

}  // namespace varnwick
