#pragma once
// The data of a 7z archive's files in archive order, decoded here rather than
// by the system library, for the layout archivers make by default: every
// block one LZMA2 coder (or stored) over one packed stream. Extraction then
// spends its one decoding thread on decoding alone: the packed bytes are read
// in large pieces and decoded straight into the member's buffer, with no
// copies between the library's buffers and ours. Each file's CRC is checked
// at its end, before its data is handed on; a file passed over (an unsafe
// name) is still decoded and checked on the way to the next. Archives of any
// other layout, or whose header does not name the listing's members one for
// one, are left to the system library.
#include <lzma.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "domain/result.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/sevenz_header.hpp"
#include "platform/random_read.hpp"

namespace varnwick {

class SevenZipFileSource {
public:
    // Pieces of decoded data, in order; a failure stops the member.
    using Sink = std::function<Status(std::span<const std::uint8_t>)>;

    // A source for the listing's archive, or nothing when the system
    // library must read it.
    static std::unique_ptr<SevenZipFileSource> open(const ArchiveListing& listing);
    ~SevenZipFileSource();
    SevenZipFileSource(const SevenZipFileSource&) = delete;
    SevenZipFileSource& operator=(const SevenZipFileSource&) = delete;

    // The data of member `index` (indexes only grow from call to call), in
    // pieces to `sink` with `check_cancel` between them. The data is whole
    // and its CRC checked when this returns without an error.
    Status read(std::size_t index, const Sink& sink, const std::function<Status()>& check_cancel);
    // The same into one buffer, for another thread to check: the data comes
    // with the CRC it must have (when the archive stores one), and is good
    // only once a check of it against that passed. Files passed over on
    // the way are checked here.
    struct Unchecked {
        std::vector<std::uint8_t> data;
        std::optional<std::uint32_t> crc;
    };
    Result<Unchecked> read_unchecked(std::size_t index, const std::function<Status()>& check_cancel);

private:
    SevenZipFileSource(platform::RandomReadFile file, SevenZipHeader header);
    // Decodes `size` bytes of the current block into `out` (or, empty, into
    // scratch), updating `crc` unless it is null.
    Status decode(std::span<std::uint8_t> out, std::uint64_t size, std::uint32_t* crc, const Sink* sink,
                  const std::function<Status()>& check_cancel);
    // The CRC file `index` must have, if the archive stores one.
    std::optional<std::uint32_t> expected_crc(std::size_t index) const;
    Status start_block();
    Status fill_input();
    // With `check` off the CRC is left to the caller.
    Status file_data(std::size_t file, std::span<std::uint8_t> into, const Sink* sink,
                     const std::function<Status()>& check_cancel, bool check = true);

    platform::RandomReadFile file_;
    SevenZipHeader header_;
    std::size_t next_file_ = 0;   // the first file not yet passed
    std::size_t block_ = 0;       // the block the next data comes from
    std::uint64_t left_in_block_ = 0;  // files with data the current block still holds
    bool block_open_ = false;
    bool stored_ = false;
    std::uint64_t pack_at_ = 0, pack_left_ = 0;  // the current block's packed bytes still to read
    std::vector<std::uint64_t> block_offsets_;
    lzma_stream z_ = LZMA_STREAM_INIT;
    std::vector<std::uint8_t> input_;
    std::size_t input_at_ = 0, input_size_ = 0;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace varnwick
