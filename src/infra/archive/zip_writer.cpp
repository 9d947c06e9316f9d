#include "infra/archive/zip_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_member_stream.hpp"
#include "platform/fd_io.hpp"
#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kOutputBuffer = 8192;
// Rewrites copy mostly small pieces: fewer, larger writes.
constexpr std::size_t kRewriteBuffer = 1 << 20;
constexpr std::size_t kInputChunk = 262144;
constexpr std::size_t kDeflateBuffer = 32768;
constexpr std::uint64_t kFourGiB = 1ull << 32;
constexpr std::size_t kMaxEntries = 65535;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kVersion = 20;
// Made by Unix, so that unzip on Linux takes the names as they are stored
// and gives the files the modes of the external attributes.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | kVersion;
constexpr std::uint32_t kFileMode = 0100644, kFolderMode = 040755;
constexpr std::uint32_t kDosFolder = 0x10, kDosArchive = 0x20;
constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kDescriptorFlag = 0x0008;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralRecordSize = 46;
// Room for a local extra field longer than the central one.
constexpr std::size_t kSlack = 64;
constexpr std::size_t kCopyWindow = 256 << 10;
constexpr std::uint64_t kWritebackPiece = 2 << 20;
// A run of unchanged entries is copied in pieces of this size, with a
// cancel check between them.
constexpr std::uint64_t kSpanPiece = 8 << 20;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Little-endian fields written into room already made: headers of a large
// archive are written tens of thousands of times.
class FieldWriter {
public:
    FieldWriter(std::vector<std::uint8_t>& out, std::size_t size) : out_(out), at_(out.size()) {
        out.resize(at_ + size);
    }
    void u16(std::uint16_t v) {
        out_[at_++] = static_cast<std::uint8_t>(v);
        out_[at_++] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void bytes(std::string_view b) {
        if (b.empty()) return;
        std::memcpy(out_.data() + at_, b.data(), b.size());
        at_ += b.size();
    }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t at_;
};

// The fields the local and the central header of an entry have in common,
// from the flags to the name length.
template <class Entry>
void put_shared_fields(FieldWriter& h, const Entry& e) {
    h.u16(e.flags);
    h.u16(e.method);
    h.u16(e.dos_time);
    h.u16(e.dos_date);
    h.u32(e.crc32);
    h.u32(e.compressed_size);
    h.u32(e.uncompressed_size);
    h.u16(static_cast<std::uint16_t>(e.name.size()));
}

// The Info-ZIP Unicode Path field: the shown (UTF-8) form of a stored name,
// tied to those bytes by their CRC-32.
std::string unicode_path_field(const std::string& stored) {
    const std::string shown = to_valid_utf8(stored);
    std::vector<std::uint8_t> x;
    put16(x, kUnicodePathId);
    put16(x, static_cast<std::uint16_t>(std::min<std::size_t>(0xFFFF, 5 + shown.size())));
    x.push_back(1);
    put32(x, static_cast<std::uint32_t>(
                 crc32(0L, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size()))));
    x.insert(x.end(), shown.begin(), shown.end());
    return std::string(x.begin(), x.end());
}

// An extra field without the blocks of the given ids, into `out`.
void without_fields(std::string_view extra, std::initializer_list<std::uint16_t> ids, std::string& out) {
    out.clear();
    std::size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(extra[at]); };
        const std::uint16_t id = static_cast<std::uint16_t>(byte(pos) | byte(pos + 1) << 8);
        const std::size_t len = byte(pos + 2) | byte(pos + 3) << 8;
        if (pos + 4 + len > extra.size()) break;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) out.append(extra.substr(pos, 4 + len));
        pos += 4 + len;
    }
}

// A name that is not UTF-8 (a file name with bytes of another encoding) is
// stored as it is, without the UTF-8 flag, and the Info-ZIP Unicode Path
// field carries the name as shown, for the tools that read it.
template <class Entry>
void set_name_encoding(Entry& e) {
    if (is_valid_utf8(e.name)) {
        e.flags = kUtf8Flag;
        return;
    }
    e.flags = 0;
    e.local_extra = unicode_path_field(e.name);
    e.central_extra = e.local_extra;
}

std::string slashed(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

Error name_too_long_error() {
    return Error(ErrorKind::InvalidInput, msg("name too long for ZIP (more than 65535 bytes)"));
}

// Raw Deflate (no zlib header or trailer) into a bounded buffer.
class Deflater {
public:
    Deflater() { ok_ = deflateInit2(&z_, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ok_) deflateEnd(&z_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    bool ok() const { return ok_; }

    // Compresses `in` (the end of the stream when `last`); every full
    // output buffer goes to `sink`.
    template <class Sink>
    Status feed(std::span<const std::uint8_t> in, bool last, Sink&& sink) {
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            z_.next_out = out_.data();
            z_.avail_out = static_cast<uInt>(out_.size());
            const int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) return Error(ErrorKind::Other, msg("Deflate failed"));
            const std::size_t made = out_.size() - z_.avail_out;
            if (made) {
                if (Status s = sink(out_.data(), made); !s) return s;
            }
            if (last ? rc == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) return {};
        }
    }

private:
    z_stream z_{};
    std::array<std::uint8_t, kDeflateBuffer> out_{};
    bool ok_ = false;
};

}  // namespace

Error zip_too_many_files_error() {
    return Error(ErrorKind::Other, msg("too many files for ZIP (more than 65535)"));
}

Error zip_too_large_error() {
    return Error(ErrorKind::Other, msg("archives larger than 4 GB are not supported"));
}

ZipWriter::ZipWriter(platform::Fd output) : output_(std::move(output)), buffer_capacity_(kOutputBuffer) {
    buffer_.reserve(kOutputBuffer);
}

void ZipWriter::allow_many_entries() {
    many_entries_ = true;
    buffer_capacity_ = kRewriteBuffer;
    buffer_.reserve(kRewriteBuffer);
}

Status ZipWriter::put(const void* data, std::size_t size) {
    if (span_.length > 0) {
        if (Status s = flush(); !s) return s;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const std::size_t room = buffer_capacity_ - buffer_.size();
        if (room == 0) {
            if (Status s = flush(); !s) return s;
            continue;
        }
        const std::size_t n = std::min(room, size);
        buffer_.insert(buffer_.end(), bytes, bytes + n);
        bytes += n;
        size -= n;
    }
    return {};
}

// The buffer, then the span held back after it.
Status ZipWriter::flush() {
    if (!buffer_.empty()) {
        const std::string_view view(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
        Status s = platform::write_all(output_.get(), view);
        if (s) written_ += buffer_.size();
        buffer_.clear();
        if (!s) return s;
        start_writeback();
    }
    return span_.length > 0 ? copy_span() : Status{};
}

Status ZipWriter::copy_span() {
    Span span = std::move(span_);
    span_ = Span();
    const int in = span.file->native_fd();
    std::uint64_t at = span.from;
    const std::uint64_t end = span.from + span.length;
    while (at < end) {
        if (span.check_cancel) {
            if (Status s = span.check_cancel(); !s) return s;
        }
        const std::uint64_t piece = std::min(end - at, kSpanPiece);
        std::uint64_t copied = 0;
        while (copied < piece) {
            const std::uint64_t want = piece - copied;
            if (kernel_copy_) {
                loff_t from = static_cast<loff_t>(at + copied);
                const ssize_t n = ::copy_file_range(in, &from, output_.get(), nullptr, want, 0);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    // Not between these two files (another file system, an
                    // older kernel): the same bytes through our own buffer.
                    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                        kernel_copy_ = false;
                        continue;
                    }
                    return platform::error_from_errno(errno);
                }
                // The archive ends inside the entries: damage, never a shorter copy.
                if (n == 0) return zip_corrupted_error();
                copied += static_cast<std::uint64_t>(n);
                continue;
            }
            if (copy_buffer_.empty()) copy_buffer_.resize(kInputChunk);
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(want, copy_buffer_.size()));
            auto got = span.file->read_at(at + copied, std::span(copy_buffer_.data(), n));
            if (!got) return std::move(got).take_error();
            if (*got != n) return zip_corrupted_error();
            const std::string_view bytes(reinterpret_cast<const char*>(copy_buffer_.data()), n);
            if (Status s = platform::write_all(output_.get(), bytes); !s) return s;
            copied += n;
        }
        at += piece;
        written_ += piece;
        start_writeback();
    }
    return {};
}

// A rewrite ends with a flush to the disk before the swap: the pieces
// written so far start on their way meanwhile, so that the flush waits for
// the last ones only. A refusal changes nothing but the timing.
void ZipWriter::start_writeback() {
    if (!many_entries_ || written_ - writeback_from_ < kWritebackPiece) return;
    (void)::sync_file_range(output_.get(), static_cast<off64_t>(writeback_from_),
                            static_cast<off64_t>(written_ - writeback_from_), SYNC_FILE_RANGE_WRITE);
    writeback_from_ = written_;
}

Status ZipWriter::put_large(const std::uint8_t* data, std::size_t size) {
    if (size < buffer_capacity_) return put(data, size);
    if (Status s = flush(); !s) return s;
    Status s = platform::write_all(output_.get(), std::string_view(reinterpret_cast<const char*>(data), size));
    if (s) written_ += size;
    if (s) start_writeback();
    return s;
}

Result<std::uint64_t> ZipWriter::entry_position() {
    if (Status s = flush(); !s) return std::move(s).take_error();
    auto at = platform::file_position(output_.get());
    if (!at) return at;
    if (*at > 0xFFFFFFFFull) return zip_too_large_error();
    return at;
}

Status ZipWriter::prepare_new(Entry& e) {
    if (e.name.size() > 0xFFFF) return name_too_long_error();
    set_name_encoding(e);
    if (e.local_extra.size() > 0xFFFF) return name_too_long_error();
    e.made_by = kMadeByUnix;
    e.version_needed = kVersion;
    e.external_attributes = e.is_dir ? (kFolderMode << 16) | kDosFolder : (kFileMode << 16) | kDosArchive;
    return {};
}

void ZipWriter::make_local_header(const Entry& e) {
    header_.clear();
    FieldWriter h(header_, kLocalHeaderSize + e.name.size() + e.local_extra.size());
    h.u32(0x04034b50);
    h.u16(e.version_needed);
    put_shared_fields(h, e);
    h.u16(static_cast<std::uint16_t>(e.local_extra.size()));
    h.bytes(e.name);
    h.bytes(e.local_extra);
}

// Whether the first `length` bytes of `stored` are the local header that
// make_local_header writes for `e`; read in place, since most entries of a
// large archive are copied as they stand.
bool ZipWriter::stored_local_header_is(const Entry& e, std::span<const std::uint8_t> stored, std::uint64_t length) {
    if (length != kLocalHeaderSize + e.name.size() + e.local_extra.size() || stored.size() < length) return false;
    const std::uint8_t* b = stored.data();
    const auto u16 = [b](std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); };
    const auto u32 = [&u16](std::size_t at) { return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16; };
    const std::uint8_t* name = b + kLocalHeaderSize;
    return u32(0) == 0x04034b50 && u16(4) == e.version_needed && u16(6) == e.flags && u16(8) == e.method &&
           u16(10) == e.dos_time && u16(12) == e.dos_date && u32(14) == e.crc32 && u32(18) == e.compressed_size &&
           u32(22) == e.uncompressed_size && u16(26) == e.name.size() && u16(28) == e.local_extra.size() &&
           std::memcmp(name, e.name.data(), e.name.size()) == 0 &&
           std::memcmp(name + e.name.size(), e.local_extra.data(), e.local_extra.size()) == 0;
}

Status ZipWriter::write_local_header(const Entry& e) {
    make_local_header(e);
    return put(header_.data(), header_.size());
}

Status ZipWriter::add_folder(std::string_view name, OptFileTime modified) {
    auto at = entry_position();
    if (!at) return std::move(at).take_error();
    Entry e;
    e.name = slashed(name);
    if (e.name.empty() || e.name.back() != '/') e.name.push_back('/');
    e.is_dir = true;
    e.header_offset = static_cast<std::uint32_t>(*at);
    std::tie(e.dos_time, e.dos_date) = zip_dos_time_from(modified);
    if (Status s = prepare_new(e); !s) return s;
    if (Status s = write_local_header(e); !s) return s;
    add_central(e);
    return {};
}

Status ZipWriter::add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report) {
    auto at = entry_position();
    if (!at) return std::move(at).take_error();
    Entry e;
    e.name = slashed(name);
    e.method = 8;
    e.header_offset = static_cast<std::uint32_t>(*at);
    std::tie(e.dos_time, e.dos_date) = zip_dos_time_from(modified);
    if (Status s = prepare_new(e); !s) return s;
    if (Status s = write_local_header(e); !s) return s;
    if (Status s = flush(); !s) return s;
    auto data_start = platform::file_position(output_.get());
    if (!data_start) return std::move(data_start).take_error();

    Deflater deflater;
    if (!deflater.ok()) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
    auto sink = [this](const std::uint8_t* data, std::size_t size) { return put(data, size); };
    std::vector<std::uint8_t> chunk(kInputChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t total = 0;
    for (;;) {
        auto got = platform::read_some(source, chunk);
        if (!got) return std::move(got).take_error();
        if (*got == 0) break;
        const std::span<const std::uint8_t> piece(chunk.data(), *got);
        crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
        if (Status s = deflater.feed(piece, false, sink); !s) return s;
        total += *got;
        if (total >= kFourGiB) return zip_too_large_error();
        if (report) {
            if (Status s = report(*got); !s) return s;
        }
    }
    if (Status s = deflater.feed({}, true, sink); !s) return s;
    if (Status s = flush(); !s) return s;
    auto end = platform::file_position(output_.get());
    if (!end) return std::move(end).take_error();
    if (*end >= kFourGiB) return zip_too_large_error();
    e.crc32 = static_cast<std::uint32_t>(crc);
    e.compressed_size = static_cast<std::uint32_t>(*end - *data_start);
    e.uncompressed_size = static_cast<std::uint32_t>(total);
    std::vector<std::uint8_t> patch;
    put32(patch, e.crc32);
    put32(patch, e.compressed_size);
    put32(patch, e.uncompressed_size);
    if (Status s = platform::write_at(output_.get(), e.header_offset + 14, patch); !s) return s;
    add_central(e);
    return {};
}

Status ZipWriter::copy_entry(const platform::RandomReadFile& file, const ZipEntry& old, const std::string* new_name,
                             const std::function<Status()>& check_cancel) {
    if (old.compressed_size >= kFourGiB || old.uncompressed_size >= kFourGiB) return zip_too_large_error();
    // The old archive is read through a window of its bytes: the many small
    // entries of a large archive cost no system call each.
    // A large entry's data is not read ahead: only its header is looked at.
    const std::uint64_t header_guess = kLocalHeaderSize + old.raw_name.size() + old.extra.size() + kSlack;
    const std::uint64_t likely = header_guess + old.compressed_size;
    auto ahead = likely <= kCopyWindow ? window(file, old.header_offset, likely)
                                       : window(file, old.header_offset, header_guess, header_guess);
    if (!ahead) return std::move(ahead).take_error();
    std::string& local_extra = copied_local_extra_;
    auto data_at = zip_check_local_header(file, old, &local_extra, *ahead);
    if (!data_at) return std::move(data_at).take_error();
    // The position is counted, not asked for: no system call per entry.
    const std::uint64_t at = written_ + buffer_.size() + span_.length;
    if (at > 0xFFFFFFFFull) return zip_too_large_error();
    // One record refilled for every entry: its strings keep their storage.
    Entry& e = copied_;
    e.name = new_name ? *new_name : old.raw_name;
    if (e.name.size() > 0xFFFF) return name_too_long_error();
    e.crc32 = old.crc32;
    e.compressed_size = static_cast<std::uint32_t>(old.compressed_size);
    e.uncompressed_size = static_cast<std::uint32_t>(old.uncompressed_size);
    e.header_offset = static_cast<std::uint32_t>(at);
    e.dos_time = old.dos_time;
    e.dos_date = old.dos_date;
    e.method = old.method;
    // The sizes now stand in the local header: no data descriptor follows.
    e.flags = static_cast<std::uint16_t>(old.flags & ~kDescriptorFlag);
    e.made_by = old.made_by;
    e.version_needed = old.version_needed;
    e.internal_attributes = old.internal_attributes;
    e.external_attributes = old.external_attributes;
    e.comment = old.comment;
    e.is_dir = old.is_dir;
    // 64-bit sizes are not needed below 4 GiB; a new name is UTF-8 and makes
    // an old Unicode Path field wrong.
    if (new_name) {
        e.flags |= kUtf8Flag;
        without_fields(local_extra, {kZip64ExtraId, kUnicodePathId}, e.local_extra);
        without_fields(old.extra, {kZip64ExtraId, kUnicodePathId}, e.central_extra);
    } else {
        without_fields(local_extra, {kZip64ExtraId}, e.local_extra);
        without_fields(old.extra, {kZip64ExtraId}, e.central_extra);
    }
    const std::uint64_t header_length = *data_at - old.header_offset;
    const std::uint64_t end = *data_at + old.compressed_size;
    // The entry is written as it stands in the old archive: its bytes join
    // the span of those before it when they follow them there.
    const bool as_stored = stored_local_header_is(e, *ahead, header_length);
    if (!as_stored) make_local_header(e);
    if (as_stored) {
        if (end > file.size()) return zip_corrupted_error();
        if (span_.length > 0 && span_.file == &file && span_.from + span_.length == old.header_offset) {
            span_.length += end - old.header_offset;
        } else {
            if (Status s = flush(); !s) return s;
            span_ = Span{&file, old.header_offset, end - old.header_offset, check_cancel};
        }
    } else if (Status s = put(header_.data(), header_.size()); !s) {
        return s;
    }
    // A record that the copy changes only in its offset and flags is taken
    // from the old directory again at the end; others are made now.
    const bool keep_record = !new_name && old.record_size != 0 && e.central_extra.size() == old.extra.size() &&
                             (!old_file_ || old_file_ == &file);
    std::uint64_t done = as_stored ? old.compressed_size : 0;
    if (!as_stored && ahead->size() > header_length) {
        done = std::min<std::uint64_t>(ahead->size() - header_length, old.compressed_size);
        if (Status s = put_large(ahead->data() + header_length, static_cast<std::size_t>(done)); !s) return s;
    }
    if (done < old.compressed_size && copy_buffer_.empty()) copy_buffer_.resize(kInputChunk);
    while (done < old.compressed_size) {
        if (check_cancel) {
            if (Status s = check_cancel(); !s) return s;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(copy_buffer_.size(), old.compressed_size - done));
        auto more = file.read_at(*data_at + done, std::span(copy_buffer_.data(), want));
        if (!more) return std::move(more).take_error();
        // The archive ends inside the data: damage, never a shorter copy.
        if (*more != want) return zip_corrupted_error();
        if (Status s = put_large(copy_buffer_.data(), want); !s) return s;
        done += want;
    }
    if (!keep_record) {
        add_central(e);
        return {};
    }
    old_file_ = &file;
    const std::int64_t moved =
        static_cast<std::int64_t>(e.header_offset) - static_cast<std::int64_t>(old.header_offset);
    Records* last = records_.empty() ? nullptr : &records_.back();
    if (last && last->old && last->moved == moved && last->at + last->size == old.record_offset) {
        last->size += old.record_size;
    } else {
        records_.push_back(Records{old.record_offset, old.record_size, moved, true});
    }
    ++count_;
    return {};
}

Result<std::span<const std::uint8_t>> ZipWriter::window(const platform::RandomReadFile& file, std::uint64_t offset,
                                                        std::uint64_t length) {
    return window(file, offset, length, kCopyWindow);
}

Result<std::span<const std::uint8_t>> ZipWriter::window(const platform::RandomReadFile& file, std::uint64_t offset,
                                                        std::uint64_t length, std::uint64_t fill) {
    const bool inside =
        window_file_ == &file && offset >= window_start_ && offset + length <= window_start_ + window_size_;
    if (!inside) {
        // Grown only, never shrunk, and never cleared: the read fills it.
        const std::size_t want = static_cast<std::size_t>(std::max(length, fill));
        if (window_capacity_ < want) {
            window_ = std::make_unique_for_overwrite<std::uint8_t[]>(want);
            window_capacity_ = want;
        }
        auto got = file.read_at(offset, std::span(window_.get(), want));
        if (!got) {
            window_file_ = nullptr;
            return std::move(got).take_error();
        }
        window_size_ = *got;
        window_file_ = &file;
        window_start_ = offset;
    }
    const std::size_t from = static_cast<std::size_t>(offset - window_start_);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, window_size_ - from));
    return std::span<const std::uint8_t>(window_.get() + from, n);
}

Status ZipWriter::write_end_records(std::uint64_t start, std::uint64_t end) {
    std::vector<std::uint8_t> h;
    const std::uint64_t count = count_;
    const bool zip64 = count > kMaxEntries;
    if (zip64) {
        // The 64-bit end record and its locator, for more entries than the
        // classic record can count.
        put32(h, 0x06064b50);
        put32(h, 44);
        put32(h, 0);
        put16(h, kMadeByUnix);
        put16(h, 45);
        put32(h, 0);
        put32(h, 0);
        for (std::uint64_t v : {count, count, end - start, start}) {
            put32(h, static_cast<std::uint32_t>(v));
            put32(h, static_cast<std::uint32_t>(v >> 32));
        }
        put32(h, 0x07064b50);
        put32(h, 0);
        put32(h, static_cast<std::uint32_t>(end));
        put32(h, static_cast<std::uint32_t>(end >> 32));
        put32(h, 1);
    }
    const auto classic_count = static_cast<std::uint16_t>(zip64 ? 0xFFFF : count);
    put32(h, 0x06054b50);
    put16(h, 0);
    put16(h, 0);
    put16(h, classic_count);
    put16(h, classic_count);
    put32(h, static_cast<std::uint32_t>(end - start));
    put32(h, static_cast<std::uint32_t>(start));
    put16(h, 0);
    return put(h.data(), h.size());
}

// The entry's central directory record, kept as bytes until the end.
void ZipWriter::add_central(const Entry& e) {
    const std::size_t size = kCentralRecordSize + e.name.size() + e.central_extra.size() + e.comment.size();
    records_.push_back(Records{central_.size(), size, 0, false});
    FieldWriter h(central_, size);
    h.u32(0x02014b50);
    h.u16(e.made_by);
    h.u16(e.version_needed);
    put_shared_fields(h, e);
    h.u16(static_cast<std::uint16_t>(e.central_extra.size()));
    h.u16(static_cast<std::uint16_t>(e.comment.size()));
    h.u16(0);
    h.u16(e.internal_attributes);
    h.u32(e.external_attributes);
    h.u32(e.header_offset);
    h.bytes(e.name);
    h.bytes(e.central_extra);
    h.bytes(e.comment);
    ++count_;
}

Status ZipWriter::write_directory() {
    for (const Records& r : records_) {
        if (!r.old) {
            if (Status s = put(central_.data() + r.at, static_cast<std::size_t>(r.size)); !s) return s;
        } else if (Status s = write_old_records(r); !s) {
            return s;
        }
    }
    return {};
}

// The old records of a run, each with the changes its copy made: the
// header's new place, no data descriptor, the first disk.
Status ZipWriter::write_old_records(const Records& run) {
    const auto u16_at = [](const std::uint8_t* b) { return static_cast<std::uint32_t>(b[0] | b[1] << 8); };
    std::uint64_t at = run.at;
    const std::uint64_t end = run.at + run.size;
    while (at < end) {
        auto head = window(*old_file_, at, kCentralRecordSize);
        if (!head) return std::move(head).take_error();
        // The old archive is held and checked for changes before the swap;
        // records that no longer read as the ones copied are damage.
        const std::uint8_t* b = head->data();
        if (head->size() != kCentralRecordSize || u16_at(b) != 0x4b50 || u16_at(b + 2) != 0x0201) {
            return zip_corrupted_error();
        }
        const std::uint64_t size = kCentralRecordSize + u16_at(b + 28) + u16_at(b + 30) + u16_at(b + 32);
        if (size > end - at) return zip_corrupted_error();
        auto bytes = window(*old_file_, at, size);
        if (!bytes) return std::move(bytes).take_error();
        if (bytes->size() != size) return zip_corrupted_error();
        // The record is changed where it lands in the output buffer, or in
        // a copy of its own when it is longer than the buffer.
        if (span_.length > 0 || buffer_capacity_ - buffer_.size() < size) {
            if (Status s = flush(); !s) return s;
        }
        const bool in_buffer = size <= buffer_capacity_;
        std::vector<std::uint8_t>& into = in_buffer ? buffer_ : header_;
        if (!in_buffer) header_.clear();
        const std::size_t from = into.size();
        into.insert(into.end(), bytes->begin(), bytes->end());
        std::uint8_t* r = into.data() + from;
        const std::uint32_t old_offset = r[42] | r[43] << 8 | r[44] << 16 | static_cast<std::uint32_t>(r[45]) << 24;
        const std::int64_t moved_to = static_cast<std::int64_t>(old_offset) + run.moved;
        if (old_offset == 0xFFFFFFFFu || moved_to < 0 || moved_to > 0xFFFFFFFFll) {
            if (in_buffer) buffer_.resize(from);
            return zip_corrupted_error();
        }
        r[8] = static_cast<std::uint8_t>(r[8] & ~kDescriptorFlag);
        r[34] = r[35] = 0;
        for (int i = 0; i < 4; ++i) r[42 + i] = static_cast<std::uint8_t>(moved_to >> (8 * i));
        if (!in_buffer) {
            if (Status s = put(header_.data(), header_.size()); !s) return s;
        }
        at += size;
    }
    return {};
}

Status ZipWriter::finish() {
    if (count_ > kMaxEntries && !many_entries_) {
        output_ = platform::Fd();
        return zip_too_many_files_error();
    }
    auto start = entry_position();
    if (!start) return std::move(start).take_error();
    if (Status s = write_directory(); !s) return s;
    if (Status s = flush(); !s) return s;
    auto end = platform::file_position(output_.get());
    if (!end) return std::move(end).take_error();
    if (*end >= kFourGiB) return zip_too_large_error();
    if (Status s = write_end_records(*start, *end); !s) return s;
    if (Status s = flush(); !s) return s;
    return output_.close();
}

}  // namespace varnwick
