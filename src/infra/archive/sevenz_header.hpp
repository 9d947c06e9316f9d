#pragma once
// The header of a 7z archive as a model we can read, change and write again:
// where the packed streams lie, how each block (folder) is decoded, and the
// file entries with their names, sizes, CRCs, times and attributes. Edits
// that only rename or drop whole blocks rewrite this header and copy the
// packed streams as they are; Pack writes it after its own packed streams.
// Archives using header features we do not model (additional streams,
// encrypted or filtered headers, start positions) are reported as
// unsupported, and the caller takes the slower path of the system library.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "platform/random_read.hpp"

namespace varnwick {

inline constexpr std::size_t kSevenZipSignatureHeaderSize = 32;

struct SevenZipCoder {
    std::vector<std::uint8_t> id;
    std::uint64_t in_streams = 1;
    std::uint64_t out_streams = 1;
    std::vector<std::uint8_t> properties;
};

struct SevenZipFolder {
    std::vector<SevenZipCoder> coders;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bind_pairs;  // in index, out index
    std::vector<std::uint64_t> packed_streams;                         // in indexes fed by pack streams
    std::vector<std::uint64_t> unpack_sizes;                           // one per out stream
    std::optional<std::uint32_t> crc;
    std::uint64_t substreams = 1;  // files whose data the folder holds

    // The size of the folder's final output (the out stream no bind pair uses).
    std::uint64_t unpack_size() const;
};

struct SevenZipFile {
    std::string name;  // UTF-8
    bool has_stream = false;
    bool is_dir = false;  // for an entry without a stream: a folder, else an empty file
    bool anti = false;
    std::uint64_t size = 0;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint64_t> ctime, atime, mtime;
    std::optional<std::uint32_t> attributes;
};

struct SevenZipHeader {
    std::uint64_t pack_pos = 0;  // from the end of the signature header
    std::vector<std::uint64_t> pack_sizes;
    std::vector<std::optional<std::uint32_t>> pack_crcs;
    std::vector<SevenZipFolder> folders;
    std::vector<SevenZipFile> files;

    // The first pack stream of each folder, in pack stream order.
    std::vector<std::size_t> first_pack_stream() const;
};

// Where a header is read from: an archive being edited, or one just written.
struct SevenZipSource {
    std::function<Result<std::size_t>(std::uint64_t offset, std::span<std::uint8_t> out)> read_at;
    std::uint64_t size = 0;
};
SevenZipSource sevenz_source_of(const platform::RandomReadFile& file);

// A header read from an archive. Unsupported features give
// `ErrorKind::Unsupported`; a structure that does not hold (bad signature,
// CRC mismatch, offsets past the end of the file, counts that disagree) is
// "archive is corrupted" (a CRC mismatch: "checksum mismatch — archive is
// corrupted").
Result<SevenZipHeader> sevenz_read_header(const SevenZipSource& file);

// The plain (not encoded) header bytes for `header`; none for an archive
// without entries.
Result<std::vector<std::uint8_t>> sevenz_header_bytes(const SevenZipHeader& header);

// The 32-byte signature header pointing at a header of `header_bytes` that
// starts `header_offset` bytes after it.
std::vector<std::uint8_t> sevenz_signature_header(std::uint64_t header_offset,
                                                  std::span<const std::uint8_t> header_bytes);

}  // namespace varnwick
