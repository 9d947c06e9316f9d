/*
 * Implements two sinks that keep a position and the furthest position reached, one only counting
 * and the other writing to a descriptor. FileSink collects bytes that belong at buffer_start_
 * onward and writes them out when the buffer is full, before a seek, or on an explicit flush. The
 * owner must call flush() after the last write, or the tail stays in memory.
 */
#include "infra/imgconv/image_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/posix_error.hpp"

namespace varnwick {

Status CountingSink::write(std::span<const std::uint8_t> bytes) {
    // Subtracting from the limit avoids a sum that could wrap.
    if (bytes.size() > std::numeric_limits<std::uint64_t>::max() - position_)
        return Error(ErrorKind::FileTooLarge, msg("file too large"));
    position_ += bytes.size();
    // Rewriting earlier bytes leaves the length alone: after 100 bytes, a seek to 4 and 8 more
    // bytes, it is still 100.
    if (position_ > length_) length_ = position_;
    return {};
}

Status CountingSink::seek(std::uint64_t position) {
    position_ = position;
    return {};
}

Status FileSink::flush() {
    std::size_t done = 0;
    // pwrite may accept part of the data, so the loop goes on from the first unwritten byte.
    while (done < buffer_.size()) {
        const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                   static_cast<off_t>(buffer_start_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::error_from_errno(errno);
        }
        if (n == 0) return Error(ErrorKind::WriteZero, msg("failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    buffer_start_ += buffer_.size();
    buffer_.clear();
    return {};
}

Status FileSink::write(std::span<const std::uint8_t> bytes) {
    // seek refuses positions above the off_t limit and this check keeps writes below it, so the
    // subtraction cannot wrap.
    if (bytes.size() > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - position_)
        return Error(ErrorKind::FileTooLarge, msg("file too large"));
    while (!bytes.empty()) {
        if (buffer_.size() == kBufferBytes) {
            if (Status s = flush(); !s) return s;
        }
        const std::size_t take = std::min(bytes.size(), kBufferBytes - buffer_.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        position_ += take;
    }
    if (position_ > length_) length_ = position_;
    return {};
}

Status FileSink::seek(std::uint64_t position) {
    // The buffer stands for one contiguous run of the file, so it has to be written out at its old
    // place before the start moves.
    if (Status s = flush(); !s) return s;
    if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return Error(ErrorKind::InvalidInput, msg("invalid seek to a negative or overflowing position"));
    position_ = position;
    buffer_start_ = position;
    return {};
}

}  // namespace varnwick
