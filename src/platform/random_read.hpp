#pragma once
// A regular file opened once and read at any offset, for formats whose
// directory lies at the end (ZIP). The name is followed when it is a link;
// FIFOs and devices are refused without blocking.
#include <cstdint>
#include <span>
#include <string>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"

namespace varnwick::platform {

class RandomReadFile {
public:
    static Result<RandomReadFile> open(const std::string& path);
    // A file already open (a downloaded temporary copy), checked the same way.
    static Result<RandomReadFile> adopt(Fd fd);

    // Size, identity and times of the open file (not of whatever the name
    // points to now).
    const FileMetadata& metadata() const { return meta_; }
    std::uint64_t size() const { return meta_.size; }

    // Fills `out` from `offset`; fewer bytes only where the file ends.
    Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // The descriptor, for copies the kernel makes from it (copy_file_range).
    int native_fd() const { return fd_.get(); }

private:
    RandomReadFile(Fd fd, FileMetadata meta) : fd_(std::move(fd)), meta_(meta) {}
    Fd fd_;
    FileMetadata meta_;
};

}  // namespace varnwick::platform
