#pragma once
// An exclusive advisory lock on a lock file, held while the object lives.
// flock(2) locks belong to the open file, not to the process, so a second
// lock in the same process is refused like one from another process.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "platform/local_fs.hpp"

namespace varnwick::platform {

struct LockedFile;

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
    friend Result<LockedFile> try_lock_existing_file(const std::string& path, std::size_t max_bytes);
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Opens (creating with mode 0600) and locks the file without waiting. When
// another holder has it the error is of the would-block kind. The lock file
// itself is never removed.
Result<FileLock> try_lock_file(std::string_view path);

// A file some process of ours may have left behind, locked and read: an
// existing regular file opened without following a link or waiting on a
// FIFO, locked as try_lock_file locks (never created), and read while the
// lock is held. `meta` is that of the file locked; the name still names it.
struct LockedFile {
    FileLock lock;
    FileMetadata meta;
    std::string bytes;
};
// A lock held elsewhere gives the would-block kind; a file larger than
// `max_bytes`, FileTooLarge; a name that no longer names the file locked
// (another process removed it meanwhile), NotFound.
Result<LockedFile> try_lock_existing_file(const std::string& path, std::size_t max_bytes);

// The user this process runs as: the owner of the files it makes.
std::uint32_t current_user_id();

}  // namespace varnwick::platform
