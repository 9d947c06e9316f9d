#pragma once
// The byte stream of a tar archive behind a .tar.gz or .tgz name. The system
// library decodes gzip without checking the CRC-32 and length at the end of
// a gzip member, so a damaged archive would read as good: the gzip layer is
// decoded here with zlib, which checks both, and the library sees the tar
// bytes. A file that does not start as gzip passes through unchanged (a plain
// tar under a .tgz name).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {

class GzipCheckedSource {
public:
    static Result<std::unique_ptr<GzipCheckedSource>> open(const std::string& path);
    ~GzipCheckedSource();
    GzipCheckedSource(const GzipCheckedSource&) = delete;
    GzipCheckedSource& operator=(const GzipCheckedSource&) = delete;

    // The next piece of tar bytes, valid until the next call; empty at the
    // end of the file once every gzip member has passed its check.
    Result<std::span<const std::uint8_t>> next();
    // Reads what the tar reader left unread to the end of the file, so that
    // the last member's check runs; a read that stops early proves nothing.
    Status finish();
    // The failure that ended the stream, kept for the library's caller.
    const std::optional<Error>& failure() const { return failure_; }

private:
    explicit GzipCheckedSource(platform::Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> fill();
    Result<std::span<const std::uint8_t>> next_gzip();
    Error fail(Error e);

    platform::Fd fd_;
    std::vector<std::uint8_t> in_;
    std::vector<std::uint8_t> out_;
    std::size_t in_start_ = 0, in_end_ = 0;
    bool file_ended_ = false;
    bool gzip_ = false;
    bool inflating_ = false;  // inside a gzip member
    bool ended_ = false;
    z_stream z_{};
    bool z_ready_ = false;
    std::optional<Error> failure_;
};

}  // namespace varnwick
