/*
 * Finds a ZIP file's central directory from the end record at its tail and turns each directory
 * record into a ZipEntry. The walk reads the directory through one bounded buffer, parses record
 * after record into a single reused entry and passes it to a visitor; zip_read_directory is the
 * visitor that collects them all. Counts, sizes and offsets are claims of the file, so they are
 * compared with the file or the directory before bytes are read by them. Helpers decode stored
 * names to UTF-8 and convert between DOS timestamps and file times in the local zone.
 */
#include "infra/archive/zip_directory.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <zlib.h>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/byte_fields.hpp"

namespace varnwick {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kDigitalSignature = 0x05054b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
// The end record may be followed by a comment of up to 65,535 bytes, so its signature lies within
// the last 65,557 bytes of the file.
constexpr std::size_t kEndWindow = kEndRecordSize + 0xFFFF;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;
constexpr std::uint16_t kMarker16 = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kUnicodePathId = 0x7075;
constexpr std::uint8_t kUnixHost = 3;
constexpr std::size_t kDirectoryPiece = 256 << 10;
// A record's fixed part and its three fields of at most 65,535 bytes each.
constexpr std::size_t kLongestRecord = kCentralHeaderSize + 3 * 0xFFFF;
// Most entries a list reserves room for up front; a longer directory simply makes the vector grow.
constexpr std::uint64_t kReserveLimit = 1 << 16;

Error invalid_data(const TextKey& text) {
    return Error(ErrorKind::InvalidData, msg_of(text));
}

// A short read is an error here, so callers may index the whole buffer without looking at its
// length again.
Result<std::vector<std::uint8_t>> read_exact(const platform::RandomReadFile& file, std::uint64_t offset,
                                             std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    auto got = file.read_at(offset, bytes);
    if (!got) return std::move(got).take_error();
    if (*got != size) return Error(ErrorKind::UnexpectedEof, msg("failed to fill whole buffer"));
    return bytes;
}

struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The 64-bit end record that a locator right before the classic end record
// points to; nothing when there is no locator.
Result<std::optional<DirectoryPlace>> read_zip64_end(const platform::RandomReadFile& file,
                                                     std::uint64_t end_record_offset) {
    // With fewer than 20 bytes before the end record there is no room for a locator, and the
    // subtraction below would wrap.
    if (end_record_offset < kZip64LocatorSize) return std::optional<DirectoryPlace>();
    auto locator = read_exact(file, end_record_offset - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator) return std::move(locator).take_error();
    ByteReader loc(*locator);
    if (loc.u32(0) != kZip64LocatorSignature) return std::optional<DirectoryPlace>();
    const std::uint64_t record_offset = loc.u64(8);
    // The offset is compared first so that the subtraction cannot wrap, as it could if the record
    // size were added to an offset near the 64-bit limit.
    if (record_offset > file.size() || file.size() - record_offset < kZip64EndSize) return zip_corrupted_error();
    auto record = read_exact(file, record_offset, kZip64EndSize);
    if (!record) return std::move(record).take_error();
    ByteReader r(*record);
    if (r.u32(0) != kZip64EndSignature) return zip_corrupted_error();
    return std::optional<DirectoryPlace>(DirectoryPlace{r.u64(32), r.u64(40), r.u64(48)});
}

// Reads the file's tail once and searches it backwards for the end record. If one of that record's
// fields holds its marker value, the 64-bit record takes its place; the result is checked to lie
// inside the file.
Result<DirectoryPlace> find_directory(const platform::RandomReadFile& file) {
    const std::uint64_t size = file.size();
    if (size < kEndRecordSize) return zip_not_zip_error();
    const std::size_t window_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndWindow));
    const std::uint64_t window_offset = size - window_size;
    auto window = read_exact(file, window_offset, window_size);
    if (!window) return std::move(window).take_error();
    ByteReader w(*window);
    std::optional<std::size_t> found;
    // Starts at the last position that still leaves 22 bytes for a whole record. The decrement
    // sits in the condition because pos is unsigned: in a file of exactly 22 bytes it starts at 1,
    // and position 0 is the only one tested.
    for (std::size_t pos = window_size - kEndRecordSize + 1; pos-- > 0;) {
        if (w.u32(pos) == kEndSignature) {
            found = pos;
            break;
        }
    }
    if (!found) return zip_not_zip_error();
    const std::size_t at = *found;
    DirectoryPlace place{w.u16(at + 10), w.u32(at + 12), w.u32(at + 16)};
    // A field too large for the classic record holds all ones instead; one such field is enough to
    // look for the 64-bit record, which then supplies all three values.
    const bool marked = place.entries == kMarker16 || place.size == kMarker32 || place.offset == kMarker32;
    if (marked) {
        auto zip64 = read_zip64_end(file, window_offset + at);
        if (!zip64) return std::move(zip64).take_error();
        if (*zip64) {
            place = **zip64;
        } else if (place.size == kMarker32 || place.offset == kMarker32) {
            return zip64_unsupported_error();
        }
        // Exactly 65,535 entries without a 64-bit record: the count is only
        // a hint, the walk below finds every entry.
    }
    // Compared by subtraction so that a huge size cannot wrap the sum. In a file of 1,000 bytes,
    // offset 900 with size 200 fails, as only 100 bytes remain.
    if (place.offset > size || place.size > size - place.offset) return zip_corrupted_error();
    return place;
}

// The central directory read a bounded piece at a time into one buffer that
// is allocated once and never cleared: a size field that claims gigabytes
// costs no more memory than the records really there, and a large directory
// costs no fresh memory per piece.
class DirectoryPieces {
public:
    // The capacity is the whole directory or, for a large one, 262,144 + 196,651 = 458,795 bytes.
    // Either way the longest possible record fits, so want can always satisfy a request for one
    // record.
    DirectoryPieces(const platform::RandomReadFile& file, std::uint64_t offset, std::uint64_t size)
        : file_(file),
          next_(offset),
          unread_(size),
          capacity_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kDirectoryPiece + kLongestRecord))),
          buf_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)) {}

    // Buffers at least `n` (at most one record's) bytes from the current
    // record on, or all that are left; gives the count buffered.
    Result<std::size_t> want(std::size_t n) {
        // Refills only when the current record is not fully buffered: the unused tail moves to the
        // front and the freed space is filled from the file. The move shifts bytes under any span
        // that view gave out, so such a span must not be used after another want.
        if (buffered() < n && unread_ > 0) {
            std::memmove(buf_.get(), buf_.get() + start_, buffered());
            end_ = buffered();
            start_ = 0;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(unread_, capacity_ - end_));
            auto got = file_.read_at(next_, std::span(buf_.get() + end_, take));
            if (!got) return std::move(got).take_error();
            if (*got != take) return Error(ErrorKind::UnexpectedEof, msg("failed to fill whole buffer"));
            next_ += take;
            unread_ -= take;
            end_ += take;
        }
        return std::min(buffered(), n);
    }
    // `n` must not exceed what want last returned; nothing is checked here.
    std::span<const std::uint8_t> view(std::size_t n) const { return std::span(buf_.get() + start_, n); }
    // Directory bytes from the current record to the directory's end.
    std::uint64_t left() const { return buffered() + unread_; }
    // The file offset of the current record.
    std::uint64_t position() const { return next_ - buffered(); }
    // Only moves the start mark, and must stay within the buffered bytes, or the unsigned count in
    // buffered() would wrap.
    void consume(std::size_t n) { start_ += n; }

private:
    std::size_t buffered() const { return end_ - start_; }
    const platform::RandomReadFile& file_;
    std::uint64_t next_;
    std::uint64_t unread_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The body of the first extra field of that id that `fits` takes; nothing
// when none does or the fields run past their end.
template <typename Fits>
std::optional<std::span<const std::uint8_t>> find_extra_field(std::span<const std::uint8_t> extra, std::uint16_t id,
                                                              Fits fits) {
    ByteReader x(extra);
    std::size_t pos = 0;
    // Each field is a 2-byte id, a 2-byte length and the body. A body that runs past the end stops
    // the search, though a match found before it still counts.
    while (pos + 4 <= extra.size()) {
        const std::uint16_t field_id = x.u16(pos);
        const std::uint16_t len = x.u16(pos + 2);
        const std::size_t body = pos + 4;
        if (body + len > extra.size()) break;
        const std::span<const std::uint8_t> field = extra.subspan(body, len);
        if (field_id == id && fits(field)) return field;
        pos = body + len;
    }
    return std::nullopt;
}

// The 64-bit values of the fields that hold the 0xFFFFFFFF marker, in the
// order the ZIP64 extra field stores them.
Status apply_zip64_extra(std::span<const std::uint8_t> extra, ZipEntry& e, bool usize, bool csize, bool offset) {
    const auto field = find_extra_field(extra, kZip64ExtraId, [](auto) { return true; });
    if (!field) return zip64_unsupported_error();
    ByteReader x(*field);
    std::size_t at = 0;
    // Only marked values take up room in the field. With the compressed size and header offset
    // marked but not the uncompressed size, they come from bytes 0 to 7 and 8 to 15.
    for (auto [wanted, value] : {std::pair{usize, &e.uncompressed_size}, std::pair{csize, &e.compressed_size},
                                 std::pair{offset, &e.header_offset}}) {
        if (!wanted) continue;
        if (at + 8 > field->size()) return zip64_unsupported_error();
        *value = x.u64(at);
        at += 8;
    }
    return {};
}

// For records made on Unix, the upper half of the external attributes is the file mode. Regular
// files, folders and a mode without type bits are ordinary; a symbolic link (type 0120000), for
// one, is special.
bool unix_special(std::uint16_t made_by, std::uint32_t external) {
    if ((made_by >> 8) != kUnixHost) return false;
    const std::uint32_t type = (external >> 16) & 0170000;
    return type != 0 && type != 0100000 && type != 0040000;
}

// The UTF-8 name of an Info-ZIP Unicode Path field that belongs to the stored
// name (its CRC-32 matches); nothing without one.
std::optional<std::string> unicode_path(std::span<const std::uint8_t> extra, std::string_view stored) {
    // The body is a version byte, which must be 1, the CRC-32 of the stored name in four bytes,
    // then the UTF-8 name; five bytes are thus the least that can be read.
    const auto field = find_extra_field(extra, kUnicodePathId,
                                        [](std::span<const std::uint8_t> f) { return f.size() >= 5 && f[0] == 1; });
    if (!field) return std::nullopt;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
    const std::string_view name(reinterpret_cast<const char*>(field->data() + 5), field->size() - 5);
    // A CRC that does not match means the stored name was changed after this field was written, so
    // the field's name no longer belongs to it.
    if (ByteReader(*field).u32(1) == crc && !name.empty() && is_valid_utf8(name)) return std::string(name);
    return std::nullopt;
}

// zip_entry_name into the record's own string: a name that is UTF-8 already
// (nearly every one) is copied into the storage of the name before.
void set_entry_name(ZipEntry& e) {
    // Bit 11 of the flags declares the stored name to be UTF-8; the Unicode Path field is
    // consulted only without it.
    const bool utf8_flag = (e.flags & 0x800) != 0;
    if (!utf8_flag) {
        const std::span<const std::uint8_t> extra(reinterpret_cast<const std::uint8_t*>(e.extra.data()),
                                                  e.extra.size());
        if (auto unicode = unicode_path(extra, e.raw_name)) {
            e.name = std::move(*unicode);
            return;
        }
    }
    if (is_valid_utf8(e.raw_name)) {
        e.name.assign(e.raw_name);
        return;
    }
    e.name = zip_decode_name(e.raw_name, utf8_flag);
}

// Fills every field of `e`, whose strings keep their storage from the
// record before.
Status parse_entry(ZipEntry& e, const ByteReader& d, std::size_t pos, std::size_t name_len, std::size_t extra_len,
                   std::size_t comment_len) {
    const std::uint16_t made_by = d.u16(pos + 4);
    const std::uint16_t flags = d.u16(pos + 8);
    e.made_by = made_by;
    e.version_needed = d.u16(pos + 6);
    e.flags = flags;
    e.internal_attributes = d.u16(pos + 36);
    e.external_attributes = d.u32(pos + 38);
    e.method = d.u16(pos + 10);
    e.dos_time = d.u16(pos + 12);
    e.dos_date = d.u16(pos + 14);
    e.crc32 = d.u32(pos + 16);
    e.compressed_size = d.u32(pos + 20);
    e.uncompressed_size = d.u32(pos + 24);
    const std::uint32_t external = d.u32(pos + 38);
    e.header_offset = d.u32(pos + 42);
    e.encrypted = (flags & 0x1) != 0;
    const std::span<const std::uint8_t> name = d.bytes(pos + kCentralHeaderSize, name_len);
    e.raw_name.assign(reinterpret_cast<const char*>(name.data()), name.size());
    {
        const std::size_t extra_at = pos + kCentralHeaderSize + name_len;
        // The last record's extra field and comment may run past the directory. They are cut to
        // the bytes present, while the walk has already made sure that the name fits.
        const std::size_t extra_fits = std::min(extra_len, d.size() - std::min(d.size(), extra_at));
        const auto extra = d.bytes(std::min(d.size(), extra_at), extra_fits);
        e.extra.assign(reinterpret_cast<const char*>(extra.data()), extra.size());
        const std::size_t comment_at = extra_at + extra_len;
        e.comment.clear();
        if (comment_at <= d.size()) {
            const auto comment = d.bytes(comment_at, std::min(comment_len, d.size() - comment_at));
            e.comment.assign(reinterpret_cast<const char*>(comment.data()), comment.size());
        }
    }
    set_entry_name(e);
    e.is_dir = e.special = false;
    const bool usize = e.uncompressed_size == kMarker32, csize = e.compressed_size == kMarker32,
               offset = e.header_offset == kMarker32;
    // Has to come before the folder test below, which looks at the uncompressed size: until the
    // 64-bit value is in place, that field may still hold the marker.
    if (usize || csize || offset) {
        const std::size_t extra_at = pos + kCentralHeaderSize + name_len;
        // Cannot wrap: the walk rejects a record whose name does not fit, so extra_at is at most
        // d.size().
        const std::size_t extra_fits = std::min(extra_len, d.size() - extra_at);
        if (Status s = apply_zip64_extra(d.bytes(extra_at, extra_fits), e, usize, csize, offset); !s) return s;
    }
    const char last = e.name.empty() ? '\0' : e.name.back();
    // A trailing slash or backslash makes a folder whatever the attributes say. The DOS folder bit
    // (0x10) counts only for an entry without data, so a file with content is not lost as a
    // folder.
    e.is_dir = last == '/' || last == '\\' || ((external & 0x10) != 0 && e.uncompressed_size == 0);
    e.special = !e.is_dir && unix_special(made_by, external);
    return {};
}

// Wall-clock fields to an instant, with the zone's daylight-saving rules: a
// repeated hour gives its earlier instant, a skipped one gives nothing. The
// zone offsets in force a day either side are the only candidates; each is
// checked by converting back. (mktime would re-read the zone for every call.)
OptFileTime local_wall_clock(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // Reads the fields as if they were UTC; taking a zone's offset away then gives the real
    // instant. At two hours ahead of UTC, 12:00 becomes 10:00 UTC.
    const std::time_t as_utc = timegm(&fields);
    std::optional<std::time_t> best;
    for (std::time_t probe : {as_utc - 86400, as_utc, as_utc + 86400}) {
        std::tm zone{};
        if (!localtime_r(&probe, &zone)) continue;
        const std::time_t t = as_utc - zone.tm_gmtoff;
        std::tm back{};
        if (!localtime_r(&t, &back)) continue;
        // When clocks go back from UTC+2 to UTC+1 at 03:00, 02:30 matches at both 00:30 and 01:30
        // UTC, and the earlier is kept. When they go forward from 02:00 to 03:00, the candidates
        // for 02:30 convert back to 01:30 and 03:30, so none matches.
        if (back.tm_year != year - 1900 || back.tm_mon != month - 1 || back.tm_mday != day || back.tm_hour != hour ||
            back.tm_min != minute || back.tm_sec != second) {
            continue;
        }
        if (!best || t < *best) best = t;
    }
    if (!best) return std::nullopt;
    return file_time_from_unix(static_cast<std::int64_t>(*best));
}

}  // namespace

Error zip_not_zip_error() { return invalid_data(text_key("this is not a ZIP archive")); }
Error zip_corrupted_error() { return invalid_data(text_key("archive is corrupted")); }
Error zip64_unsupported_error() {
    return invalid_data(text_key("ZIP64 archives (larger than 4 GB) are not supported yet"));
}
Error zip_encrypted_error() { return invalid_data(text_key("file is password-protected")); }
Error zip_method_error(std::uint16_t method) {
    return Error(ErrorKind::InvalidData, msg("unsupported compression method ({})", method));
}
Error zip_checksum_error() { return invalid_data(text_key("checksum mismatch — archive is corrupted")); }

// Calls `visit` for each record in directory order and stops at its first error, which is passed
// on. The entry given to it is overwritten by the next record, so a visitor that keeps one must
// copy it.
Status zip_walk_directory(const platform::RandomReadFile& file, const CancelFlag* cancel,
                          const std::function<Status(const ZipEntry&)>& visit, std::uint64_t* announced) {
    auto place = find_directory(file);
    if (!place) return std::move(place).take_error();
    // Set before the first visit, and capped by how many 46-byte headers the directory could hold:
    // a claim of 1,000,000 entries in a directory of 460 bytes is announced as 11.
    if (announced) *announced = std::min<std::uint64_t>({place->entries, place->size / kCentralHeaderSize + 1});
    DirectoryPieces pieces(file, place->offset, place->size);
    // Where the walk ends: the directory's end or a record that may follow
    // the entries (a digital signature) is a clean end; anything else with
    // fewer entries than announced is damage, not a shorter archive.
    bool clean_end = false;
    std::uint64_t count = 0;
    ZipEntry entry;
    for (;;) {
        if (cancel && cancel->is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
        auto have = pieces.want(kCentralHeaderSize);
        if (!have) return std::move(have).take_error();
        // No bytes left is the directory's regular end; a remainder too short for a header is not,
        // and the count check after the loop decides about it.
        if (*have < kCentralHeaderSize) {
            clean_end = *have == 0;
            break;
        }
        const ByteReader head(pieces.view(kCentralHeaderSize));
        if (head.u32(0) != kCentralSignature) {
            clean_end = head.u32(0) == kDigitalSignature;
            break;
        }
        // The lengths are copied out because the next want may move the buffer that `head` points
        // into.
        const std::size_t name_len = head.u16(28), extra_len = head.u16(30), comment_len = head.u16(32);
        const std::uint64_t left = pieces.left();
        // At least a whole header is left at this point, so the subtraction cannot wrap.
        if (name_len > left - kCentralHeaderSize) return zip_corrupted_error();
        const std::uint64_t record = kCentralHeaderSize + name_len + extra_len + comment_len;
        auto got = pieces.want(static_cast<std::size_t>(std::min(record, left)));
        if (!got) return std::move(got).take_error();
        const ByteReader d(pieces.view(*got));
        if (Status s = parse_entry(entry, d, 0, name_len, extra_len, comment_len); !s) return s;
        entry.record_offset = pieces.position();
        // Size 0 marks a record whose extra field or comment runs past the directory. It is still
        // visited, but the walk ends after it.
        entry.record_size = record > left ? 0 : static_cast<std::uint32_t>(record);
        if (Status s = visit(entry); !s) return s;
        ++count;
        if (record > left) break;
        pieces.consume(static_cast<std::size_t>(record));
    }
    // After an unclean end, 3 entries of 5 announced are damage, but 5 of 5 are accepted. More
    // entries than announced are never an error, since the 16-bit count can be too small.
    if (!clean_end && count < place->entries) return zip_corrupted_error();
    return {};
}

Result<ZipDirectory> zip_read_directory(std::shared_ptr<const platform::RandomReadFile> file,
                                        const CancelFlag* cancel) {
    ZipDirectory dir;
    bool reserved = false;
    std::uint64_t announced = 0;
    Status walked = zip_walk_directory(
        *file, cancel,
        [&](const ZipEntry& e) -> Status {
            // The announced count is a claim of the file: it bounds what is
            // reserved, never what is read.
            if (!reserved) {
                // Done at the first visit because the walk learns the announced count only after
                // it has found the directory.
                dir.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(announced, kReserveLimit)));
                reserved = true;
            }
            dir.entries.push_back(e);
            return {};
        },
        &announced);
    if (!walked) return std::move(walked).take_error();
    // The directory takes over the file only once the walk, which reads through it, has succeeded.
    dir.file = std::move(file);
    return dir;
}

// Works the name out afresh from the raw bytes, flags and extra field. set_entry_name makes the
// same choices in the same order, so a change to one belongs in the other too.
std::string zip_entry_name(const ZipEntry& record) {
    const bool utf8_flag = (record.flags & 0x800) != 0;
    if (!utf8_flag) {
        const std::span<const std::uint8_t> extra(reinterpret_cast<const std::uint8_t*>(record.extra.data()),
                                                  record.extra.size());
        if (auto unicode = unicode_path(extra, record.raw_name)) return *unicode;
    }
    return zip_decode_name(record.raw_name, utf8_flag);
}

std::string zip_decode_name(std::string_view bytes, bool utf8_flag) {
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Bytes that form valid UTF-8 are taken as such even without the flag; only the rest are read
    // as code page 866 below.
    if (utf8_flag || ascii || is_valid_utf8(bytes)) return to_valid_utf8(bytes);
    std::string out;
    // Every character produced below needs at most two bytes in UTF-8, so the string does not have
    // to grow.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const unsigned b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else if (b <= 0xAF) {
            // Code page 866 keeps its Cyrillic letters in two runs: 0x80 to 0xAF map to U+0410 to
            // U+043F, and 0xE0 to 0xEF go on from U+0440. Byte 0xA0, for example, gives U+0430.
            append_utf8(out, 0x0410 + (b - 0x80));
        } else if (b >= 0xE0 && b <= 0xEF) {
            append_utf8(out, 0x0440 + (b - 0xE0));
        } else if (b == 0xF0) {
            append_utf8(out, 0x0401);
        } else if (b == 0xF1) {
            append_utf8(out, 0x0451);
        } else {
            // Box-drawing characters and the remaining symbols are not mapped; each becomes one
            // underscore.
            out.push_back('_');
        }
    }
    return out;
}

// The date packs the year since 1980, the month and the day into 7, 4 and 5 bits, the time packs
// hour, minute and half seconds into 5, 6 and 5. Date 0x5821 with time 0x6000 is 1 January 2024,
// 12:00:00. Values that name no real moment give nothing.
OptFileTime zip_dos_datetime(std::uint16_t dos_time, std::uint16_t dos_date) {
    const int month = (dos_date >> 5) & 0x0F;
    const int day = dos_date & 0x1F;
    const int year = 1980 + (dos_date >> 9);
    if (month == 0 || month > 12 || day == 0) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // Catches days that the month does not have, such as 30 February, which timegm would silently
    // turn into a day in March.
    if (!ymd.ok()) return std::nullopt;
    const int half_seconds = dos_time & 0x1F;
    const int minute = (dos_time >> 5) & 0x3F;
    const int hour = dos_time >> 11;
    // 0xBFFF is the largest time value with hour 23, as 24 * 2048 is 0xC000. Thirty half seconds
    // would already be second 60.
    if (half_seconds >= 30 || dos_time > 0xBFFF || minute > 59) return std::nullopt;
    return local_wall_clock(year, month, day, hour, minute, half_seconds * 2);
}

// Gives the time and date words, in that order, in local time; without a time it uses the present
// moment.
std::pair<std::uint16_t, std::uint16_t> zip_dos_time_from(OptFileTime time) {
    std::time_t t = 0;
    if (time) {
        t = static_cast<std::time_t>(unix_time_from_file_time(*time).seconds);
    } else {
        t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    }
    std::tm tm{};
    localtime_r(&t, &tm);
    // Seven bits hold the years 1980 to 2107. Only the year is clamped, so 4 March 1975 is stored
    // as 4 March 1980.
    const int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    // Seconds are stored halved, so an odd one is lost: 57 is stored as 28 and reads back as 56.
    const auto dos_time = static_cast<std::uint16_t>(tm.tm_sec / 2 + tm.tm_min * 32 + tm.tm_hour * 2048);
    const auto dos_date = static_cast<std::uint16_t>(tm.tm_mday + (tm.tm_mon + 1) * 32 + (year - 1980) * 512);
    return {dos_time, dos_date};
}

}  // namespace varnwick
