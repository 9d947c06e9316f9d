#pragma once
// Our own ZIP writer for new archives: one sequential pass over one output
// file, a local header per entry, file data compressed with raw Deflate at
// level 6 (the header's CRC and sizes patched once the data is written), then
// the central directory and the end record. Classic ZIP only: at most 65535
// entries and every offset and size below 4 GiB. Names are stored as UTF-8
// with the language-encoding flag set; a name that is not UTF-8 keeps its
// bytes and gets the Unicode Path field. Entries say they were made on Unix,
// with Unix modes.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "infra/archive/zip_directory.hpp"
#include "platform/file_ops.hpp"
#include "platform/random_read.hpp"

namespace varnwick {

// Runs after each chunk of a file's data has been written, with the chunk's
// byte count: progress and the cancel check. A failure stops the file.
using ChunkReport = std::function<Status(std::uint64_t bytes)>;

class ZipWriter {
public:
    // Writes through `output`, positioned at its start; nothing is written
    // before the first entry.
    explicit ZipWriter(platform::Fd output);

    // A folder entry; "docs" is stored as "docs/".
    Status add_folder(std::string_view name, OptFileTime modified);
    // A file entry from `source`, read until it reports its end.
    Status add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report);
    // The central directory and the end record; closes the output.
    Status finish();

    // Rewrites of existing archives: an entry of the old archive copied as
    // it is stored (its compressed data is neither decoded nor encoded
    // again), under `new_name` when one is given. The local header must agree
    // with the directory; `check_cancel` runs after every piece. `file` must
    // stay open and unchanged until finish().
    Status copy_entry(const platform::RandomReadFile& file, const ZipEntry& entry, const std::string* new_name,
                      const std::function<Status()>& check_cancel);
    // For rewrites: archives of more than 65,535 entries (which other tools
    // made with a ZIP64 end record) are kept instead of refused, and the
    // output is written in larger pieces.
    void allow_many_entries();
    // Room for `count` entries, when the caller knows how many are coming.
    void reserve(std::size_t count) { records_.reserve(count); }

private:
    struct Entry {
        std::string name;
        std::uint32_t crc32 = 0;
        std::uint32_t compressed_size = 0;
        std::uint32_t uncompressed_size = 0;
        std::uint32_t header_offset = 0;
        std::uint16_t dos_time = 0;
        std::uint16_t dos_date = 0;
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        std::uint16_t made_by = 0;
        std::uint16_t version_needed = 0;
        std::uint16_t internal_attributes = 0;
        std::uint32_t external_attributes = 0;
        std::string local_extra;
        std::string central_extra;
        std::string comment;
        bool is_dir = false;
    };
    Status put(const void* data, std::size_t size);
    static bool stored_local_header_is(const Entry& e, std::span<const std::uint8_t> stored, std::uint64_t length);
    // The local header of `e` into `header_`.
    void make_local_header(const Entry& e);
    // Large pieces go to the file without passing through the buffer.
    Status put_large(const std::uint8_t* data, std::size_t size);
    Status flush();
    void start_writeback();
    Result<std::uint64_t> entry_position();
    // Flags, extra fields, host and modes of an entry we make ourselves.
    Status prepare_new(Entry& e);
    Status write_local_header(const Entry& e);
    Status write_end_records(std::uint64_t start, std::uint64_t end);

    platform::Fd output_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> header_;  // the local header being written
    void add_central(const Entry& e);
    // Directory records of the new archive, in the order of the entries.
    // Entries copied unchanged keep their old records, which are read again
    // from the old archive when the directory is written and changed only
    // where the copy moved them: a large archive's directory is never held
    // in memory, and a run of such records whose entries moved by the same
    // distance is noted once. Records we make stand in `central_`.
    struct Records {
        std::uint64_t at = 0;  // the old records' file offset, or the place in `central_`
        std::uint64_t size = 0;
        std::int64_t moved = 0;  // new header offset - old header offset
        bool old = false;
    };
    std::vector<Records> records_;
    Status write_old_records(const Records& run);
    std::vector<std::uint8_t> central_;  // the records we made
    const platform::RandomReadFile* old_file_ = nullptr;
    Status write_directory();
    std::uint64_t count_ = 0;
    bool many_entries_ = false;
    std::uint64_t written_ = 0;  // bytes flushed to the output
    std::uint64_t writeback_from_ = 0;
    std::size_t buffer_capacity_;
    std::vector<std::uint8_t> copy_buffer_;
    Entry copied_;  // the record of the entry being copied
    std::string copied_local_extra_;
    // Bytes of the old archive from `window_start_` on, read in large pieces.
    Result<std::span<const std::uint8_t>> window(const platform::RandomReadFile& file, std::uint64_t offset,
                                                 std::uint64_t length);
    // `fill` bytes are read when the window moves: a large entry's header
    // alone, whose data need not pass through here.
    Result<std::span<const std::uint8_t>> window(const platform::RandomReadFile& file, std::uint64_t offset,
                                                 std::uint64_t length, std::uint64_t fill);
    const platform::RandomReadFile* window_file_ = nullptr;
    std::uint64_t window_start_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t window_capacity_ = 0;
    std::size_t window_size_ = 0;  // bytes of `window_` that hold the file
    // Unchanged entries whose bytes are written exactly as they stand in the
    // old archive, one after the other there: held back and copied as one
    // range, by the kernel where it can, when the next write needs their
    // place. Nothing else is written while a span is pending.
    struct Span {
        const platform::RandomReadFile* file = nullptr;
        std::uint64_t from = 0;
        std::uint64_t length = 0;
        std::function<Status()> check_cancel;
    };
    Span span_;
    Status copy_span();
    bool kernel_copy_ = true;  // until the kernel refuses copy_file_range
};

// "too many files for ZIP (more than 65535)".
Error zip_too_many_files_error();
// "archives larger than 4 GB are not supported".
Error zip_too_large_error();

}  // namespace varnwick
