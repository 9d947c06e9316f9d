/*
 * Serves the bytes of a picture file by offset, bounded by the size taken at opening. Each fetch
 * trims the request to that size, then either reads a large one straight into the caller's buffer
 * or answers a small one from block_, which is refilled from the wanted offset on a miss. Both
 * ways go through read_direct, which looks for a cancel before each piece.
 */
#include "infra/imgconv/source_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "domain/message.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kBlock = 64 * 1024;
// Long reads go in pieces, so that a cancel is seen within one of them.
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

Result<FileImageSource> FileImageSource::open(const std::string& path, const CancelFlag& cancel) {
    if (cancel.is_cancelled()) return cancelled_error();
    if (platform::has_nul(path)) return platform::error_from_errno(EINVAL);
    auto file = platform::RandomReadFile::open(path);
    if (!file) {
        // A FIFO, device or socket is refused, not waited on.
        if (file.error().os_code == EINVAL)
            return Error(ErrorKind::InvalidInput, msg("Not a regular file"));
        return std::move(file).take_error();
    }
    return FileImageSource(std::move(*file), cancel);
}

FileImageSource::FileImageSource(platform::RandomReadFile file, const CancelFlag& cancel)
    : file_(std::move(file)), cancel_(cancel), size_(file_.size()) {}

// May return fewer bytes than asked, which is not an error. A request of 2.5 MiB goes as pieces of
// 1, 1 and 0.5 MiB.
Result<std::size_t> FileImageSource::read_direct(std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        if (cancel_.is_cancelled()) return cancelled_error();
        const std::size_t piece = std::min(kPiece, out.size() - done);
        auto got = file_.read_at(offset + done, out.subspan(done, piece));
        if (!got) return std::move(got).take_error();
        done += *got;
        if (*got < piece) break;  // the file shrank meanwhile
    }
    return done;
}

Result<std::size_t> FileImageSource::fetch(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (cancel_.is_cancelled()) return cancelled_error();
    if (offset >= size_) return std::size_t{0};
    out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset)));
    if (out.size() >= kBlock) return read_direct(offset, out);
    // The whole request must lie in the block. In a large file, a block read at 1000 ends before
    // 66536, so 16 bytes at 66530 cause a refill starting at 66530.
    const bool cached = offset >= block_offset_ && offset + out.size() <= block_offset_ + block_.size();
    if (!cached) {
        block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - offset)));
        auto got = read_direct(offset, block_);
        if (!got) {
            // A failed refill may have overwritten part of the block while block_offset_ still
            // names the old place, so the contents are dropped.
            block_.clear();
            return std::move(got).take_error();
        }
        block_.resize(*got);
        block_offset_ = offset;
    }
    const auto from = static_cast<std::size_t>(offset - block_offset_);
    const std::size_t n = std::min(out.size(), block_.size() - from);
    std::memcpy(out.data(), block_.data() + from, n);
    return n;
}

}  // namespace varnwick
