#pragma once
// Where a decoder reads a picture file from: bytes already in memory (the
// viewers read a bounded prefix of the file), or a file read piece by piece
// as the decoder asks for it (conversion), so that no decoder needs the whole
// file in memory at once.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::uint64_t size() const = 0;
    // All bytes, when they are in memory already.
    virtual std::optional<std::span<const std::uint8_t>> in_memory() const { return std::nullopt; }

    // Fills `out` from `offset`; fewer bytes only where the data ends. A
    // failed read (a cancel among them) is kept: the picture libraries only
    // say that a read failed, and the decoder reports this error instead.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out);
    const std::optional<Error>& read_failure() const { return failure_; }
    // The kept read failure when there is one, else `library_error`.
    Error failure_or(Error library_error) const;

protected:
    virtual Result<std::size_t> fetch(std::uint64_t offset, std::span<std::uint8_t> out) = 0;

private:
    std::optional<Error> failure_;
};

class MemorySource final : public ImageSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::optional<std::span<const std::uint8_t>> in_memory() const override { return bytes_; }

private:
    Result<std::size_t> fetch(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::span<const std::uint8_t> bytes_;
};

// A part of another source (an icon's entry), from `offset` for `length`
// bytes (cut at the end of the other source).
class SourceWindow final : public ImageSource {
public:
    SourceWindow(ImageSource& whole, std::uint64_t offset, std::uint64_t length);
    std::uint64_t size() const override { return length_; }
    std::optional<std::span<const std::uint8_t>> in_memory() const override;

private:
    Result<std::size_t> fetch(std::uint64_t offset, std::span<std::uint8_t> out) override;
    ImageSource& whole_;
    std::uint64_t offset_, length_;
};

// Bytes of a source that a decoder needs whole: a view of memory that is
// there already, else a copy read from the file.
struct HeldBytes {
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> bytes;
};
// `length` bytes from `offset` (fewer where the source ends); a part that
// would have to be copied and is longer than `most` fails with the memory
// limit before anything is read.
Result<HeldBytes> hold_bytes(ImageSource& source, std::uint64_t offset, std::uint64_t length, std::uint64_t most);

// Reading a source in order, for libraries that pull their bytes: from
// memory without a copy, from a file through a buffer of 64 KiB.
class SourceReader {
public:
    explicit SourceReader(ImageSource& source, std::uint64_t start = 0);
    // The bytes buffered now: at least one unless the data has ended or a
    // read failed (the source keeps the failure).
    std::span<const std::uint8_t> peek();
    void consume(std::size_t n);
    // Copies up to out.size() bytes; fewer at the end or on a failure.
    std::size_t read(std::span<std::uint8_t> out);
    void skip(std::uint64_t n);
    std::uint64_t position() const { return position_; }
    bool at_end();
    bool failed() const { return source_.read_failure().has_value(); }

private:
    ImageSource& source_;
    std::uint64_t position_;  // of the first buffered byte
    std::vector<std::uint8_t> buffer_;
    std::span<const std::uint8_t> window_;
};

}  // namespace varnwick
