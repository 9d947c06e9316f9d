/*
 * Streams files one after another into the output, behind a gap of 32 bytes, and collects the
 * header in memory meanwhile. The first piece of each non-empty file decides between LZMA2 and
 * plain storing, and a change of method closes the open folder and starts another. Both methods
 * send their bytes through one function that tracks the write position, while the counters in the
 * state describe the open folder until it is recorded. Finishing comes last, since it closes the
 * folder, appends the header and fills the gap.
 */
#include "infra/archive/sevenz_writer.hpp"

#include <zlib.h>

#include <algorithm>

#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kChunk = 1 << 20;
// Files from this size on are tried for compressibility; smaller ones are
// packed with the rest, where a stored piece would cost a block of its own.
constexpr std::uint64_t kTrySize = 1 << 20;
// The sample comes from the first piece read, so it may be shorter than this when that read
// returns little.
constexpr std::size_t kSampleSize = 256 * 1024;

constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;
// The high 16 bits hold a Unix mode.
constexpr std::uint32_t kAttributeUnixExtension = 0x8000;

const std::vector<std::uint8_t> kLzma2Id = {0x21};
const std::vector<std::uint8_t> kCopyId = {0x00};

// A fast Deflate pass over a sample: data it cannot shrink by 3 % is not
// worth LZMA2's time (pictures, video, archives).
bool looks_incompressible(std::span<const std::uint8_t> sample) {
    // compressBound gives room for the worst case. Should the trial fail all the same, the answer
    // is false and the file goes to LZMA2.
    uLongf size = compressBound(static_cast<uLong>(sample.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, sample.data(), static_cast<uLong>(sample.size()), 1) != Z_OK) return false;
    // Whole numbers avoid rounding: for a full sample of 262144 bytes, a result of 254280 bytes or
    // more counts as incompressible.
    return size * 100 >= sample.size() * 97;
}

// Drops the slashes at the end, so "docs/" is stored as "docs"; the directory attribute and is_dir
// tell that it is a folder.
std::string entry_name(std::string_view name) {
    std::string out(name);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

struct SevenZipWriter::State {
    platform::Fd output;
    std::uint32_t level = kDefaultLevel;
    unsigned threads = 0;
    // Made when the first LZMA2 block starts and used again for later ones, until finish()
    // releases it.
    std::unique_ptr<ParallelLzma2> lzma;
    SevenZipHeader header;
    std::uint64_t written = 0;  // bytes after the signature header
    // None means that no block is open.
    Method method = Method::None;
    std::uint64_t folder_unpacked = 0;
    // Counted for Copy blocks only; for LZMA2 the encoder reports the packed size when it
    // finishes.
    std::uint64_t folder_packed = 0;
    std::uint64_t folder_files = 0;
    std::vector<std::uint8_t> chunk;
};

SevenZipWriter::SevenZipWriter(platform::Fd output, std::uint32_t level, unsigned threads)
    : s_(std::make_unique<State>()) {
    s_->output = std::move(output);
    s_->level = level;
    s_->threads = threads;
}
SevenZipWriter::SevenZipWriter(SevenZipWriter&&) noexcept = default;
SevenZipWriter& SevenZipWriter::operator=(SevenZipWriter&&) noexcept = default;
SevenZipWriter::~SevenZipWriter() = default;

Status SevenZipWriter::put(std::span<const std::uint8_t> bytes) {
    // The offset leaves the first 32 bytes free for the signature header.
    if (Status st = platform::write_at(s_->output.get(), kSevenZipSignatureHeaderSize + s_->written, bytes); !st) {
        return st;
    }
    s_->written += bytes.size();
    return {};
}

Status SevenZipWriter::end_folder() {
    State& s = *s_;
    if (s.method == Method::None) return {};
    const Method method = s.method;
    // Cleared before the encoder is finished, so that after a failure a second call does not
    // finish the same block again.
    s.method = Method::None;
    std::uint64_t packed = s.folder_packed;
    SevenZipFolder folder;
    SevenZipCoder coder;
    if (method == Method::Lzma2) {
        auto done = s.lzma->finish();
        if (!done) return std::move(done).take_error();
        packed = *done;
        coder.id = kLzma2Id;
        coder.properties = s.lzma->properties();
    } else {
        coder.id = kCopyId;
    }
    if (s.folder_files == 0) return {};
    folder.coders.push_back(std::move(coder));
    // A single coder needs no bind pairs: its only input, index 0, is fed by the folder's one pack
    // stream.
    folder.packed_streams.push_back(0);
    folder.unpack_sizes.push_back(s.folder_unpacked);
    folder.substreams = s.folder_files;
    s.header.folders.push_back(std::move(folder));
    s.header.pack_sizes.push_back(packed);
    // No CRC is kept for the packed bytes; each file's own CRC covers its data.
    s.header.pack_crcs.emplace_back();
    return {};
}

Status SevenZipWriter::switch_to(Method method) {
    State& s = *s_;
    // Files of the same method in a row share a block. Text, two large photos and text again give
    // three blocks: LZMA2, Copy, LZMA2.
    if (s.method == method) return {};
    // Must come before the counters are reset, as the old block is recorded from them.
    if (Status st = end_folder(); !st) return st;
    s.method = method;
    s.folder_unpacked = s.folder_packed = s.folder_files = 0;
    if (method == Method::Lzma2) {
        if (!s.lzma) s.lzma = std::make_unique<ParallelLzma2>(s.level, s.threads);
        s.lzma->start([this](std::span<const std::uint8_t> packed) { return put(packed); });
    }
    return {};
}

Status SevenZipWriter::add_folder(std::string_view name, OptFileTime modified) {
    SevenZipFile f;
    f.name = entry_name(name);
    f.is_dir = true;
    if (modified) f.mtime = static_cast<std::uint64_t>(*modified);
    // The mode takes the high half: octal 040755 is 0x41ED, so the whole value is 0x41ED8010.
    f.attributes = kAttributeDirectory | kAttributeUnixExtension | (040755u << 16);
    s_->header.files.push_back(std::move(f));
    return {};
}

Status SevenZipWriter::add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report) {
    State& s = *s_;
    // The size is fixed here: a source that ends sooner or later than this fails.
    auto meta = platform::stat_fd(source);
    if (!meta) return std::move(meta).take_error();
    SevenZipFile f;
    f.name = entry_name(name);
    if (modified) f.mtime = static_cast<std::uint64_t>(*modified);
    f.attributes = kAttributeArchive | kAttributeUnixExtension | (0100644u << 16);
    s.chunk.resize(kChunk);
    std::uint64_t remaining = meta->size;
    uLong crc = crc32(0L, Z_NULL, 0);
    bool first = true;
    // An empty file never enters the loop, so it opens no block and gets neither a stream nor a
    // CRC.
    while (remaining > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        auto got = platform::read_some(source, std::span(s.chunk.data(), want));
        if (!got) return std::move(got).take_error();
        if (*got == 0) return Error(ErrorKind::UnexpectedEof, msg("unexpected end of file"));
        const std::span<const std::uint8_t> piece(s.chunk.data(), *got);
        if (first) {
            first = false;
            const bool stored =
                meta->size >= kTrySize && looks_incompressible(piece.first(std::min(piece.size(), kSampleSize)));
            if (Status st = switch_to(stored ? Method::Copy : Method::Lzma2); !st) return st;
        }
        crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
        if (s.method == Method::Lzma2) {
            if (Status st = s.lzma->write(piece); !st) return st;
        } else {
            if (Status st = put(piece); !st) return st;
            s.folder_packed += piece.size();
        }
        s.folder_unpacked += piece.size();
        remaining -= *got;
        if (report) {
            if (Status st = report(*got); !st) return st;
        }
    }
    // Reading one byte more shows whether the source has grown since its size was taken.
    std::uint8_t probe = 0;
    auto extra = platform::read_some(source, std::span(&probe, 1));
    if (!extra) return std::move(extra).take_error();
    if (*extra != 0) return Error(ErrorKind::Other, msg("File grew during archiving"));
    if (meta->size > 0) {
        f.has_stream = true;
        f.size = meta->size;
        f.crc = static_cast<std::uint32_t>(crc);
        // Becomes the folder's substream count, by which a reader later assigns data to files.
        ++s.folder_files;
    }
    s.header.files.push_back(std::move(f));
    return {};
}

Status SevenZipWriter::finish() {
    State& s = *s_;
    if (Status st = end_folder(); !st) return st;
    s.lzma.reset();
    auto header = sevenz_header_bytes(s.header);
    if (!header) return std::move(header).take_error();
    // Taken before put() moves the position on. With 1000 packed bytes the header lies at offset
    // 1032 of the file and the signature header says 1000.
    const std::uint64_t header_at = s.written;
    if (Status st = put(*header); !st) return st;
    const auto start = sevenz_signature_header(header_at, *header);
    if (Status st = platform::write_at(s.output.get(), 0, start); !st) return st;
    // The result of closing is returned, so an error that shows only then still fails the archive.
    return s.output.close();
}

}  // namespace varnwick
