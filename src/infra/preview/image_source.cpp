/*
 * Serves bytes by offset from memory, from a part of another source, or in order through a reader.
 * Public reads go through read_at, which calls the source's own fetch and keeps the first error,
 * so later reads fail at once with the same one. Where a source can show its bytes in memory,
 * holders and readers take a view and copy nothing. Views, windows and readers keep references, so
 * the source must outlive them.
 */
#include "infra/preview/image_source.hpp"

#include <algorithm>
#include <cstring>

#include "infra/preview/image_limits.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kReaderBuffer = 64 * 1024;

// The offset is tested first, so the subtraction cannot wrap, and offset + length, which could
// overflow, is not computed. With size 100, offset 90 and length 20 give 10; offset 100 gives 0.
std::uint64_t clamp_length(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
    if (offset >= size) return 0;
    return std::min(length, size - offset);
}

}  // namespace

Result<std::size_t> ImageSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
    if (failure_) return *failure_;  // a cancelled read stays cancelled
    auto got = fetch(offset, out);
    if (!got) failure_ = got.error();
    return got;
}

Error ImageSource::failure_or(Error library_error) const { return failure_ ? *failure_ : std::move(library_error); }

Result<std::size_t> MemorySource::fetch(std::uint64_t offset, std::span<std::uint8_t> out) {
    const auto n = static_cast<std::size_t>(clamp_length(bytes_.size(), offset, out.size()));
    // With nothing to copy, the offset may lie past the end, where even forming the pointer would
    // be invalid.
    if (n > 0) std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
}

SourceWindow::SourceWindow(ImageSource& whole, std::uint64_t offset, std::uint64_t length)
    : whole_(whole), offset_(offset), length_(clamp_length(whole.size(), offset, length)) {}

std::optional<std::span<const std::uint8_t>> SourceWindow::in_memory() const {
    auto all = whole_.in_memory();
    if (!all) return std::nullopt;
    // The offset is cut to the size because subspan must not start past the end; such a window has
    // length 0.
    return all->subspan(static_cast<std::size_t>(std::min<std::uint64_t>(offset_, all->size())),
                        static_cast<std::size_t>(length_));
}

Result<std::size_t> SourceWindow::fetch(std::uint64_t offset, std::span<std::uint8_t> out) {
    const auto n = static_cast<std::size_t>(clamp_length(length_, offset, out.size()));
    if (n == 0) return std::size_t{0};
    // Goes through read_at, not fetch, so the outer source keeps the failure too.
    return whole_.read_at(offset_ + offset, out.first(n));
}

Result<HeldBytes> hold_bytes(ImageSource& source, std::uint64_t offset, std::uint64_t length, std::uint64_t most) {
    const std::uint64_t n = clamp_length(source.size(), offset, length);
    HeldBytes held;
    if (auto all = source.in_memory()) {
        held.bytes = all->subspan(static_cast<std::size_t>(std::min<std::uint64_t>(offset, all->size())),
                                  static_cast<std::size_t>(n));
        return held;
    }
    if (n > most) return memory_limit_error();
    held.owned.resize(static_cast<std::size_t>(n));
    auto got = source.read_at(offset, held.owned);
    if (!got) return std::move(got).take_error();
    held.owned.resize(*got);
    // The view is set after the final resize. A plain copy of the struct would still view the
    // first one's vector.
    held.bytes = held.owned;
    return held;
}

SourceReader::SourceReader(ImageSource& source, std::uint64_t start) : source_(source), position_(start) {
    if (auto all = source.in_memory()) {
        window_ = all->subspan(static_cast<std::size_t>(std::min<std::uint64_t>(start, all->size())));
    }
}

std::span<const std::uint8_t> SourceReader::peek() {
    // In memory the window already reaches the end, so an empty one means no more data.
    if (!window_.empty() || source_.in_memory()) return window_;
    if (buffer_.empty()) buffer_.resize(kReaderBuffer);
    auto got = source_.read_at(position_, buffer_);
    if (!got) return {};
    window_ = std::span<const std::uint8_t>(buffer_.data(), *got);
    return window_;
}

void SourceReader::consume(std::size_t n) {
    n = std::min(n, window_.size());
    window_ = window_.subspan(n);
    position_ += n;
}

std::size_t SourceReader::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // A large read goes straight into the caller's memory.
        if (window_.empty() && !source_.in_memory() && out.size() - done >= kReaderBuffer) {
            // One read is enough, since read_at falls short only at the end.
            auto got = source_.read_at(position_, out.subspan(done));
            if (!got) break;
            done += *got;
            position_ += *got;
            break;
        }
        const auto piece = peek();
        if (piece.empty()) break;
        const std::size_t n = std::min(piece.size(), out.size() - done);
        std::memcpy(out.data() + done, piece.data(), n);
        consume(n);
        done += n;
    }
    return done;
}

void SourceReader::skip(std::uint64_t n) {
    if (n <= window_.size()) {
        consume(static_cast<std::size_t>(n));
        return;
    }
    // The count includes the buffered bytes: at position 1000 with 24 buffered, skipping 100 leads
    // to 1100.
    position_ = std::min(position_ + n, source_.size());
    window_ = {};
    if (auto all = source_.in_memory()) window_ = all->subspan(static_cast<std::size_t>(position_));
}

bool SourceReader::at_end() { return peek().empty(); }

}  // namespace varnwick
