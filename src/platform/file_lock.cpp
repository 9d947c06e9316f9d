/*
 * Takes exclusive flock locks without waiting and ties them to a FileLock, whose destructor closes
 * the descriptor and so lets go. try_lock_existing_file adds checks around the lock: the file must
 * be regular, still carry its name once locked, and stay within the size limit before its bytes
 * are handed out.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix_error.hpp"

namespace varnwick::platform {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { release(); }

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
    fd_ = -1;
}

Result<FileLock> try_lock_file(std::string_view path) {
    const std::string p(path);
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return error_from_errno(errno, p);
    // Owning the descriptor before flock is tried means that the error return below closes it.
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return error_from_errno(errno, p);  // EWOULDBLOCK: held elsewhere
    }
    return lock;
}

Result<LockedFile> try_lock_existing_file(const std::string& path, std::size_t max_bytes) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return error_from_errno(errno, path);
    LockedFile out;
    out.lock = FileLock(fd);
    auto meta = stat_fd(fd);
    if (!meta) return std::move(meta).take_error();
    if (!meta->is_regular()) return error_from_errno(EINVAL, path);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return error_from_errno(errno, path);  // EWOULDBLOCK: held elsewhere
    }
    // Whoever held it may have removed it before letting go.
    auto named = stat_path(path, Follow::No);
    // Device and inode together tell whether the name still leads to the locked file; a new file
    // made under the same name differs here and gives ENOENT as well.
    if (!named || named->dev != meta->dev || named->ino != meta->ino) return error_from_errno(ENOENT, path);
    if (meta->size > max_bytes) return error_from_errno(EFBIG, path);
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_errno(errno, path);
        }
        if (n == 0) break;
        out.bytes.append(buf, static_cast<std::size_t>(n));
        // Checked again while reading, because the lock is advisory and the file can grow after
        // its size was taken.
        if (out.bytes.size() > max_bytes) return error_from_errno(EFBIG, path);
    }
    out.meta = *meta;
    return out;
}

std::uint32_t current_user_id() { return static_cast<std::uint32_t>(::geteuid()); }

}  // namespace varnwick::platform
