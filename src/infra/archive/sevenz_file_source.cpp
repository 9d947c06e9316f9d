/*
 * Decodes the files of a 7z archive strictly forwards, block by block, through one liblzma stream.
 * Opening compares the parsed header with the listing and gives up on any mismatch, so the reading
 * code can use a listing index directly as a header index. Both read calls first decode the files
 * they pass over, then their own; each file goes through file_data, which opens a block when
 * needed, has decode pull packed bytes through fill_input, and counts the block's files down to
 * know when to move on. The position, the open block and the buffers are shared by all calls, so
 * one source serves one caller at a time.
 */
#include "infra/archive/sevenz_file_source.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "core/worker.hpp"
#include "domain/message.hpp"
#include "infra/archive/zip_directory.hpp"

namespace varnwick {
namespace {

// Packed bytes read at once, and decoded bytes between two cancel checks.
constexpr std::size_t kInputPiece = 1 << 20;
constexpr std::size_t kOutputPiece = 1 << 20;

const std::vector<std::uint8_t> kLzma2Id{0x21};
const std::vector<std::uint8_t> kStoredId{0x00};

// One packed stream per block lets block i use pack size i. A block with no files is refused
// because the countdown of files left starts at this number and would wrap below zero.
bool decodable(const SevenZipFolder& f) {
    if (f.coders.size() != 1 || !f.bind_pairs.empty() || f.packed_streams.size() != 1 || f.unpack_sizes.size() != 1)
        return false;
    const SevenZipCoder& c = f.coders.front();
    if (c.in_streams != 1 || c.out_streams != 1 || f.substreams == 0) return false;
    return (c.id == kLzma2Id && c.properties.size() == 1) || (c.id == kStoredId && c.properties.empty());
}

// The library gives a folder's name a trailing "/".
bool same_name(const ArchiveMember& m, const SevenZipFile& f) {
    if (m.name == f.name) return true;
    // A folder listed as "docs/" matches the header's "docs" (5 = 4 + 1); a plain file gets no
    // such allowance.
    return m.is_dir && m.name.size() == f.name.size() + 1 && m.name.back() == '/' && m.name.starts_with(f.name);
}

// zlib takes the length as a 32-bit uInt, so a 3 GiB span goes through in three steps of 1 GiB. An
// empty span returns the running value unchanged.
std::uint32_t crc_of(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(n)));
        bytes = bytes.subspan(n);
    }
    return crc;
}

}  // namespace

std::unique_ptr<SevenZipFileSource> SevenZipFileSource::open(const ArchiveListing& listing) {
    if (listing.zip || listing.skipped != 0 || !listing.members) return nullptr;
    auto file = platform::RandomReadFile::open(listing.path);
    if (!file) return nullptr;
    auto header = sevenz_read_header(sevenz_source_of(*file));
    if (!header) return nullptr;
    const auto& members = *listing.members;
    if (header->files.size() != members.size() || header->pack_sizes.size() != header->folders.size()) return nullptr;
    for (const SevenZipFolder& f : header->folders) {
        if (!decodable(f)) return nullptr;
    }
    // Every file as the listing has it, and the blocks' files filling them
    // exactly: otherwise the library, which checks all of it, reads.
    std::size_t block = 0;
    // These two count down what the current block still owes. For a block of 60 bytes with files
    // of 10, 20 and 30, the bytes left go 60, 50, 30, 0 and reach 0 together with the file count.
    // Bytes left over after the last file mean the header does not add up, and the source is
    // refused.
    std::uint64_t files_left = header->folders.empty() ? 0 : header->folders.front().substreams;
    std::uint64_t bytes_left = header->folders.empty() ? 0 : header->folders.front().unpack_size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const SevenZipFile& f = header->files[i];
        const ArchiveMember& m = members[i];
        if (f.anti || m.source_index != i || !same_name(m, f) || m.is_dir != (f.is_dir && !f.has_stream) ||
            m.size != (f.has_stream ? f.size : 0))
            return nullptr;
        if (!f.has_stream) continue;
        // The size is compared before it is subtracted, as the unsigned remainder would otherwise
        // wrap to a huge value.
        if (block >= header->folders.size() || files_left == 0 || f.size > bytes_left) return nullptr;
        bytes_left -= f.size;
        if (--files_left == 0) {
            if (bytes_left != 0) return nullptr;
            if (++block < header->folders.size()) {
                files_left = header->folders[block].substreams;
                bytes_left = header->folders[block].unpack_size();
            }
        }
    }
    // A block that no file used up would shift nothing here, but it means header and listing
    // disagree.
    if (block != header->folders.size()) return nullptr;
    std::unique_ptr<SevenZipFileSource> source(new SevenZipFileSource(std::move(*file), std::move(*header)));
    std::uint64_t at = kSevenZipSignatureHeaderSize + source->header_.pack_pos;
    for (std::uint64_t size : source->header_.pack_sizes) {
        source->block_offsets_.push_back(at);
        // Testing the size first keeps the subtraction from wrapping. In a 1,000-byte file, a
        // 200-byte block at 900 fails because 900 is more than 800.
        if (size > source->file_.size() || at > source->file_.size() - size) return nullptr;
        at += size;
    }
    return source;
}

SevenZipFileSource::SevenZipFileSource(platform::RandomReadFile file, SevenZipHeader header)
    : file_(std::move(file)), header_(std::move(header)) {}

// This is valid even when no decoder was set up, since the stream starts as LZMA_STREAM_INIT.
SevenZipFileSource::~SevenZipFileSource() { lzma_end(&z_); }

Status SevenZipFileSource::start_block() {
    const SevenZipFolder& folder = header_.folders.at(block_);
    left_in_block_ = folder.substreams;
    // The position comes from the table and leftover input is dropped, because decode stops as
    // soon as the last file is full and may leave the previous block's end mark unread.
    pack_at_ = block_offsets_[block_];
    pack_left_ = header_.pack_sizes[block_];
    z_.next_in = nullptr;
    z_.avail_in = 0;
    const SevenZipCoder& coder = folder.coders.front();
    stored_ = coder.id == kStoredId;
    if (!stored_) {
        lzma_filter filter{LZMA_FILTER_LZMA2, nullptr};
        if (lzma_properties_decode(&filter, nullptr, coder.properties.data(), coder.properties.size()) != LZMA_OK)
            return zip_corrupted_error();
        // No match reaches back past the block's start: a small block needs
        // no more dictionary than its own size, whatever the archiver chose.
        auto* options = static_cast<lzma_options_lzma*>(filter.options);
        // A 10,000-byte block with a 64 MiB dictionary gets 10,000, and a 1,000-byte block gets
        // liblzma's minimum of 4,096. The upper bound is itself a 32-bit value, so the cast loses
        // nothing.
        options->dict_size = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(folder.unpack_size(), LZMA_DICT_SIZE_MIN, options->dict_size));
        const lzma_filter filters[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
        // liblzma allows a stream to be set up again without lzma_end in between, so later blocks
        // can reuse its memory.
        const lzma_ret rc = lzma_raw_decoder(&z_, filters);
        // lzma_properties_decode allocated the options with malloc, as no allocator was given; the
        // decoder no longer needs them once it is set up.
        std::free(filter.options);
        if (rc == LZMA_MEM_ERROR) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
        if (rc != LZMA_OK) return zip_corrupted_error();
    }
    block_open_ = true;
    return {};
}

// Refills only when the last piece is used up, so unread bytes are not overwritten. A read shorter
// than asked counts as damage, because open found the whole block to lie inside the file.
Status SevenZipFileSource::fill_input() {
    if (z_.avail_in > 0) return {};
    // The block's packed bytes end before its data does: damage.
    if (pack_left_ == 0) return zip_corrupted_error();
    if (input_.size() < kInputPiece) input_.resize(kInputPiece);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(pack_left_, input_.size()));
    auto got = file_.read_at(pack_at_, std::span(input_.data(), want));
    if (!got) return std::move(got).take_error();
    if (*got != want) return zip_corrupted_error();
    pack_at_ += want;
    pack_left_ -= want;
    z_.next_in = input_.data();
    z_.avail_in = want;
    return {};
}

// Works in pieces of at most 1 MiB, so a 2.5 MiB LZMA2 file gives pieces of 1, 1 and 0.5 MiB with
// a cancel check before each. The sink gets a piece before the file's CRC has been compared, and
// without a target buffer the piece points into memory that the next round reuses.
Status SevenZipFileSource::decode(std::span<std::uint8_t> out, std::uint64_t size, std::uint32_t* crc,
                                  const Sink* sink, const std::function<Status()>& check_cancel) {
    std::uint64_t done = 0;
    while (done < size) {
        if (check_cancel) {
            if (Status s = check_cancel(); !s) return s;
        }
        if (Status s = fill_input(); !s) return s;
        const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kOutputPiece));
        std::span<const std::uint8_t> piece;
        if (stored_) {
            // Stored bytes go on from the input itself.
            const std::size_t n = std::min(room, z_.avail_in);
            piece = std::span<const std::uint8_t>(z_.next_in, n);
            if (!out.empty()) std::copy(piece.begin(), piece.end(), out.begin() + static_cast<std::ptrdiff_t>(done));
            z_.next_in += n;
            z_.avail_in -= n;
        } else {
            std::uint8_t* target = out.empty() ? nullptr : out.data() + done;
            if (!target) {
                if (scratch_.size() < kOutputPiece) scratch_.resize(kOutputPiece);
                target = scratch_.data();
            }
            z_.next_out = target;
            // The room ends at the file's last byte, so the decoder stops there and keeps its
            // state for the next file in the block.
            z_.avail_out = room;
            while (z_.avail_out > 0) {
                if (Status s = fill_input(); !s) return s;
                const lzma_ret rc = lzma_code(&z_, LZMA_RUN);
                // The end mark inside a file's data, or damaged data.
                if (rc == LZMA_STREAM_END && z_.avail_out > 0) return zip_corrupted_error();
                if (rc == LZMA_MEM_ERROR) return Error(ErrorKind::OutOfMemory, msg("out of memory"));
                // The end mark is accepted once the room is full, as it may arrive together with
                // the block's last bytes.
                if (rc != LZMA_OK && rc != LZMA_STREAM_END) return zip_corrupted_error();
            }
            piece = std::span<const std::uint8_t>(target, room);
        }
        if (crc) *crc = crc_of(*crc, piece);
        if (sink) {
            if (Status s = (*sink)(piece); !s) return s;
        }
        done += piece.size();
    }
    return {};
}

std::optional<std::uint32_t> SevenZipFileSource::expected_crc(std::size_t index) const {
    const SevenZipFile& f = header_.files[index];
    if (f.crc) return f.crc;
    // A block of one file may carry the file's CRC as its own.
    const SevenZipFolder& folder = header_.folders[block_];
    // With several files the block's CRC covers all of them together and says nothing about one.
    // The answer holds only while the file's own block is the current one.
    return folder.substreams == 1 ? folder.crc : std::nullopt;
}

Status SevenZipFileSource::file_data(std::size_t index, std::span<std::uint8_t> into, const Sink* sink,
                                     const std::function<Status()>& check_cancel, bool check) {
    const SevenZipFile& f = header_.files[index];
    if (!block_open_) {
        if (Status s = start_block(); !s) return s;
    }
    std::uint32_t crc = 0;
    if (Status s = decode(into, f.size, check ? &crc : nullptr, sink, check_cancel); !s) return s;
    if (check) {
        if (const auto expected = expected_crc(index); expected && crc != *expected) return zip_checksum_error();
    }
    // Files of size 0 that have a stream are counted too, matching the block's file count. The
    // next block is opened by the next file that needs it, so nothing is opened after the last
    // one.
    if (--left_in_block_ == 0) {
        block_open_ = false;
        ++block_;
    }
    return {};
}

Status SevenZipFileSource::read(std::size_t index, const Sink& sink, const std::function<Status()>& check_cancel) {
    if (index < next_file_ || index >= header_.files.size())
        return Error(ErrorKind::Other, internal_error_text("7z files read out of order"));
    // The decoder cannot jump ahead: after file 0, asking for file 3 decodes and checks 1 and 2
    // first, and damage in either fails the call.
    for (; next_file_ < index; ++next_file_) {
        if (!header_.files[next_file_].has_stream) continue;
        if (Status s = file_data(next_file_, {}, nullptr, check_cancel); !s) return s;
    }
    // Moved on before decoding, so the same index cannot be asked for twice, even after a failure.
    ++next_file_;
    // Folders and empty files without a stream succeed without a call to the sink.
    if (!header_.files[index].has_stream) return {};
    return file_data(index, {}, &sink, check_cancel);
}

Result<SevenZipFileSource::Unchecked> SevenZipFileSource::read_unchecked(
    std::size_t index, const std::function<Status()>& check_cancel) {
    if (index < next_file_ || index >= header_.files.size())
        return Error(ErrorKind::Other, internal_error_text("7z files read out of order"));
    for (; next_file_ < index; ++next_file_) {
        if (!header_.files[next_file_].has_stream) continue;
        if (Status s = file_data(next_file_, {}, nullptr, check_cancel); !s) return std::move(s).take_error();
    }
    ++next_file_;
    Unchecked out;
    const SevenZipFile& f = header_.files[index];
    if (!f.has_stream) return out;
    // Asked before the file's block may be left behind.
    if (!block_open_) {
        if (Status s = start_block(); !s) return std::move(s).take_error();
    }
    out.crc = expected_crc(index);
    out.data.resize(static_cast<std::size_t>(f.size));
    // The buffer is sized to the whole file beforehand and filled in place. A size of 0 gives an
    // empty span, which decode would take as having no target, but its loop does not run then.
    if (Status s = file_data(index, out.data, nullptr, check_cancel, false); !s) return std::move(s).take_error();
    return out;
}

}  // namespace varnwick
