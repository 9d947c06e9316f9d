#pragma once
// An exclusive advisory lock on a lock file, held while the object lives.
// flock(2) locks belong to the open file, not to the process, so a second
// lock in the same process is refused like one from another process.
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick::platform {

class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool held() const { return fd_ >= 0; }
    void release();

private:
    friend Result<FileLock> try_lock_file(std::string_view path);
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Opens (creating with mode 0600) and locks the file without waiting. When
// another holder has it the error is of the would-block kind. The lock file
// itself is never removed.
Result<FileLock> try_lock_file(std::string_view path);

}  // namespace varnwick::platform
