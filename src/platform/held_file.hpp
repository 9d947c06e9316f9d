#pragma once
// A file held open for an update that rewrites it whole: opened for reading
// and writing without following a link, and locked for writing with an
// open-file-description lock over the whole file, so other programs that
// lock cannot change it until it is let go. The lock is never waited for.
#include <cstdint>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"

namespace varnwick::platform {

class HeldFile {
public:
    // A link, a folder or anything but a regular file gives PermissionDenied;
    // a lock held elsewhere gives WouldBlock.
    static Result<HeldFile> open(const std::string& path);

    const FileIdentity& identity() const { return identity_; }
    // Whether the file's mode still lets the user write it.
    Result<bool> writable() const;
    // The bytes from the start, at most `limit`.
    Result<std::vector<std::uint8_t>> read_all(std::size_t limit) const;

private:
    Fd fd_;
    FileIdentity identity_;
};

}  // namespace varnwick::platform
