/*
 * Opens one ZIP member and hands out its uncompressed bytes piece by piece. Opening compares the
 * local header with the directory record, works out where the data begins and, for Deflate,
 * prepares zlib. Each read then takes stored bytes straight from the file or inflates them from an
 * input buffer, while one State object carries the counts and the running CRC-32. The check comes
 * last, so a caller must read on until 0 before relying on the bytes already received. The header
 * check also works alone, for copying an entry's compressed data as it stands.
 */
#include "infra/archive/zip_member_stream.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "infra/archive/byte_fields.hpp"

namespace varnwick {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kInputPiece = 64 * 1024;
constexpr std::uint16_t kCheckedFlags = 0x0801;  // encrypted, UTF-8 name
constexpr std::uint16_t kDescriptorFlag = 0x0008;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;

}  // namespace

// Kept on the heap because zlib's inflate state points back to its z_stream: moving a
// ZipMemberStream moves only the pointer, and the z_stream keeps its address.
struct ZipMemberStream::State {
    std::shared_ptr<const platform::RandomReadFile> file;
    ZipEntry entry;
    std::uint64_t data_offset = 0;
    std::uint64_t consumed = 0;  // compressed bytes taken from the file
    std::uint64_t produced = 0;  // uncompressed bytes handed out
    std::uint32_t crc = 0;
    bool deflate = false;
    bool input_done = false;  // stored: all data read; Deflate: stream end or input exhausted
    bool verified = false;
    z_stream z{};
    bool z_ready = false;
    std::vector<std::uint8_t> input;

    ~State() {
        if (z_ready) inflateEnd(&z);
    }

    // Call this only once inflate has used up the previous piece, since z.next_in points into
    // `input` and the resize may move it. A member of 150000 compressed bytes arrives as 65536,
    // 65536 and 18928 when the file reads return in full.
    Result<std::size_t> fill_input() {
        const std::uint64_t left = entry.compressed_size - consumed;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kInputPiece));
        input.resize(want);
        auto got = file->read_at(data_offset + consumed, input);
        if (!got) return std::move(got).take_error();
        consumed += *got;
        // After a short read the tail holds no file data and must not reach inflate.
        input.resize(*got);
        return *got;
    }

    // Stored data: the compressed bytes themselves.
    Result<std::size_t> read_stored(std::span<std::uint8_t> out) {
        const std::uint64_t left = entry.compressed_size - consumed;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size()));
        if (want == 0) return std::size_t{0};
        auto got = file->read_at(data_offset + consumed, out.first(want));
        if (!got) return std::move(got).take_error();
        consumed += *got;
        return *got;
    }

    Result<std::size_t> read_deflate(std::span<std::uint8_t> out) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        // Runs until at least one byte comes out: a piece of input can be used up without giving
        // output, and a 0 returned then would look like the end to read().
        while (z.avail_out == out.size()) {
            if (z.avail_in == 0) {
                if (consumed == entry.compressed_size) return std::size_t{0};
                auto got = fill_input();
                if (!got) return std::move(got).take_error();
                if (*got == 0) return std::size_t{0};  // the file ends early: the check below fails
                z.next_in = input.data();
                z.avail_in = static_cast<uInt>(input.size());
            }
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                // Later reads skip inflate and go straight to the final check.
                input_done = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                if (!z.msg) return Error(ErrorKind::InvalidData, msg("invalid deflate data"));
                return Error(ErrorKind::InvalidData, std::string(z.msg));
            }
        }
        return out.size() - z.avail_out;
    }

    Result<std::size_t> read(std::span<std::uint8_t> out) {
        // An empty `out` also gives 0, without any check, so only a 0 for a non-empty buffer marks
        // the verified end.
        if (verified || out.empty()) return std::size_t{0};
        // One byte beyond the stated size is asked for, so that a member
        // holding more than it claims is caught right at the limit.
        const std::uint64_t allowed = entry.uncompressed_size - produced + 1;
        // With a stated size of 10 and a 4096-byte buffer, 11 bytes are allowed; an eleventh byte
        // makes `produced` 11 and the read fails.
        out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), allowed)));
        Result<std::size_t> got = std::size_t{0};
        if (!input_done) got = deflate ? read_deflate(out) : read_stored(out);
        if (!got) return got;
        if (*got > 0) {
            produced += *got;
            if (produced > entry.uncompressed_size) return zip_checksum_error();
            crc = static_cast<std::uint32_t>(::crc32(crc, out.data(), static_cast<uInt>(*got)));
            return got;
        }
        // No more data came, so length and CRC-32 are settled here; a member cut short fails on
        // the length. An empty member passes with the initial crc of 0, the CRC-32 of no bytes.
        if (produced != entry.uncompressed_size || crc != entry.crc32) return zip_checksum_error();
        verified = true;
        return std::size_t{0};
    }
};

ZipMemberStream::ZipMemberStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete State to destroy it.
ZipMemberStream::ZipMemberStream(ZipMemberStream&&) noexcept = default;
ZipMemberStream& ZipMemberStream::operator=(ZipMemberStream&&) noexcept = default;
ZipMemberStream::~ZipMemberStream() = default;

Result<std::size_t> ZipMemberStream::read(std::span<std::uint8_t> out) { return state_->read(out); }

Result<ZipMemberStream> zip_open_member(const ZipDirectory& directory, std::size_t index) {
    return zip_open_member(directory.file, directory.entries.at(index));
}

Result<std::uint64_t> zip_check_local_header(const platform::RandomReadFile& file, const ZipEntry& entry,
                                             std::string* local_extra, std::span<const std::uint8_t> read_ahead) {
    std::array<std::uint8_t, kLocalHeaderSize> header{};
    if (read_ahead.size() >= header.size()) {
        std::copy_n(read_ahead.begin(), header.size(), header.begin());
    } else {
        auto got = file.read_at(entry.header_offset, header);
        if (!got) return std::move(got).take_error();
        if (*got != header.size()) return Error(ErrorKind::UnexpectedEof, msg("failed to fill whole buffer"));
    }
    ByteReader h(header);
    if (h.u32(0) != kLocalSignature) return zip_corrupted_error();
    const std::uint16_t flags = h.u16(6);
    const std::size_t name_len = h.u16(26), extra_len = h.u16(28);
    // Name and extra field are looked at where they were read: the rewrite
    // of a large archive checks tens of thousands of headers.
    std::vector<std::uint8_t> rest;
    std::span<const std::uint8_t> fields;
    // A read-ahead that covers the fixed header but not the fields is not enough: with a 10-byte
    // name and 28 bytes of extra field, fewer than 68 bytes mean a second read into `rest`, which
    // `fields` then points into.
    if (read_ahead.size() >= kLocalHeaderSize + name_len + extra_len) {
        fields = read_ahead.subspan(kLocalHeaderSize, name_len + extra_len);
    } else {
        rest.resize(name_len + extra_len);
        auto got = file.read_at(entry.header_offset + kLocalHeaderSize, rest);
        if (!got) return std::move(got).take_error();
        if (*got != rest.size()) return zip_corrupted_error();
        fields = rest;
    }
    const std::string_view raw_name(reinterpret_cast<const char*>(fields.data()), name_len);
    const std::string_view extra(reinterpret_cast<const char*>(fields.data() + name_len), extra_len);
    // The same bytes, flags and extra field give the same name without
    // decoding it again.
    bool same_name = raw_name == entry.raw_name && extra == entry.extra &&
                     (flags & kUtf8NameFlag) == (entry.flags & kUtf8NameFlag);
    // Local and central extra fields often differ in valid archives, so a difference in the raw
    // bytes only leads to comparing the decoded names.
    if (!same_name) {
        ZipEntry local;
        local.flags = flags;
        local.raw_name.assign(raw_name);
        local.extra.assign(extra);
        same_name = zip_entry_name(local) == entry.name;
    }
    const bool same_flags = (flags & kCheckedFlags) == (entry.flags & kCheckedFlags);
    bool same_data = h.u16(8) == entry.method;
    // With a data descriptor the CRC-32 and sizes follow the data, and these fields need not hold
    // them.
    if ((flags & kDescriptorFlag) == 0) {
        same_data = same_data && h.u32(14) == entry.crc32;
        const std::uint32_t csize = h.u32(18), usize = h.u32(22);
        // The marker says that the real size stands in a ZIP64 extra field, so there is nothing
        // here to compare.
        if (csize != kMarker32) same_data = same_data && csize == entry.compressed_size;
        if (usize != kMarker32) same_data = same_data && usize == entry.uncompressed_size;
    }
    if (!same_name || !same_flags || !same_data) return zip_corrupted_error();
    if (local_extra) local_extra->assign(extra);
    // Uses the local lengths, as the central extra field may be longer or shorter: a header at 100
    // with a 5-byte name and no extra field puts the data at 135.
    return entry.header_offset + kLocalHeaderSize + name_len + extra_len;
}

Result<ZipMemberStream> zip_open_member(std::shared_ptr<const platform::RandomReadFile> file, const ZipEntry& entry) {
    if (entry.encrypted) return zip_encrypted_error();
    auto data_offset = zip_check_local_header(*file, entry);
    if (!data_offset) return std::move(data_offset).take_error();
    // Tested after the header check, so that a damaged header is reported as damage and not as an
    // unsupported method.
    if (entry.method != 0 && entry.method != 8) return zip_method_error(entry.method);
    auto state = std::make_unique<ZipMemberStream::State>();
    // Moved only now, since the header check above still reads through `file`.
    state->file = std::move(file);
    state->entry = entry;
    state->data_offset = *data_offset;
    state->deflate = entry.method == 8;
    if (state->deflate) {
        // Negative window bits select raw Deflate, as ZIP members carry no zlib header or trailer.
        if (inflateInit2(&state->z, -MAX_WBITS) != Z_OK) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
        // Set only after a successful init, so the destructor never ends a stream that was not
        // started.
        state->z_ready = true;
    }
    return ZipMemberStream(std::move(state));
}

}  // namespace varnwick
