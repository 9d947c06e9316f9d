#pragma once
// Where an encoder writes: a file behind an 8 KiB buffer, or a sink that only
// counts (the size estimate). Both can seek back, as TIFF patches its header.
#include <cstdint>
#include <span>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

class ImageSink {
public:
    virtual ~ImageSink() = default;
    virtual Status write(std::span<const std::uint8_t> bytes) = 0;
    virtual Status seek(std::uint64_t position) = 0;
    virtual std::uint64_t position() const = 0;
    virtual std::uint64_t length() const = 0;
};

// Keeps the position and the furthest position reached; stores nothing.
class CountingSink final : public ImageSink {
public:
    Status write(std::span<const std::uint8_t> bytes) override;
    Status seek(std::uint64_t position) override;
    std::uint64_t position() const override { return position_; }
    std::uint64_t length() const override { return length_; }

private:
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
};

// Writes into an open file descriptor (not owned) through an 8 KiB buffer.
class FileSink final : public ImageSink {
public:
    explicit FileSink(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }
    Status write(std::span<const std::uint8_t> bytes) override;
    Status seek(std::uint64_t position) override;
    std::uint64_t position() const override { return position_; }
    std::uint64_t length() const override { return length_; }
    Status flush();

private:
    static constexpr std::size_t kBufferBytes = 8192;
    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t buffer_start_ = 0;  // file position of buffer_[0]
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace varnwick
