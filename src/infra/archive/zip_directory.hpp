#pragma once
// Our own ZIP reader: the central directory read in two reads and parsed in
// memory, member names decoded (UTF-8, or DOS Cyrillic for old archives),
// MS-DOS times in both directions. Member data is reached by seeking, so any
// member reads without the ones before it. ZIP64 records are followed where
// the 32-bit fields overflow.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "platform/random_read.hpp"

namespace varnwick {

struct ZipEntry {
    std::string name;  // decoded; may hold "/" or "\" and a trailing separator
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t header_offset = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;  // 0 stored, 8 Deflate; others refused when read
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    bool is_dir = false;
    bool encrypted = false;
    // A symbolic link, device or other special file of a Unix archiver: never
    // written out as what it claims to be.
    bool special = false;
    // The record as stored, for the local header's cross-check and for
    // copying the entry into a rewritten archive unchanged.
    std::string raw_name;
    std::uint16_t made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::string extra;
    std::string comment;
    // Where the record stands in the file and its whole length; the length
    // is 0 when the record claims more bytes than the directory has.
    std::uint64_t record_offset = 0;
    std::uint32_t record_size = 0;
};

struct ZipDirectory {
    std::vector<ZipEntry> entries;  // directory order
    std::shared_ptr<const platform::RandomReadFile> file;
};

// Reads the central directory of an open archive, a bounded piece at a time,
// stopping with the interrupted kind when `cancel` is set. Failures are
// InvalidData errors with the reader's texts; errors of the file itself pass
// unchanged.
Result<ZipDirectory> zip_read_directory(std::shared_ptr<const platform::RandomReadFile> file,
                                        const CancelFlag* cancel = nullptr);

// The same walk without keeping the records: `visit` sees each one in turn
// (one object, refilled), and a failure it returns ends the walk. The
// directory's announced entry count, bounded by its size, goes to
// `announced` before the first record.
Status zip_walk_directory(const platform::RandomReadFile& file, const CancelFlag* cancel,
                          const std::function<Status(const ZipEntry&)>& visit, std::uint64_t* announced = nullptr);

// The name of a record from its stored bytes, flags and extra field: the
// Info-ZIP Unicode Path when one belongs to the bytes, else zip_decode_name.
std::string zip_entry_name(const ZipEntry& record);

// UTF-8 when flagged or well-formed; otherwise the letters of code page 866.
std::string zip_decode_name(std::string_view bytes, bool utf8_flag);

// The entry's MS-DOS date and time as local wall-clock time; nothing for an
// impossible or non-existent time.
OptFileTime zip_dos_datetime(std::uint16_t dos_time, std::uint16_t dos_date);
// (time, date) of a point in time (now when none), the year clamped to 1980..2107.
std::pair<std::uint16_t, std::uint16_t> zip_dos_time_from(OptFileTime time);

// The texts of the reader, in the interface language of the moment.
Error zip_not_zip_error();
Error zip_corrupted_error();
Error zip64_unsupported_error();
Error zip_encrypted_error();
Error zip_method_error(std::uint16_t method);
Error zip_checksum_error();

}  // namespace varnwick
