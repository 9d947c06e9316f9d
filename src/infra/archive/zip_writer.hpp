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
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "platform/file_ops.hpp"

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
        std::string extra;  // the same in the local and the central header
        bool is_dir = false;
    };
    Status put(const void* data, std::size_t size);
    Status flush();
    Result<std::uint64_t> entry_position();
    Status write_local_header(Entry& e);

    platform::Fd output_;
    std::vector<std::uint8_t> buffer_;
    std::vector<Entry> entries_;
};

// "too many files for ZIP (more than 65535)".
Error zip_too_many_files_error();
// "archives larger than 4 GB are not supported".
Error zip_too_large_error();

}  // namespace varnwick
