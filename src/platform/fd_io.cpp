/*
 * Wraps POSIX descriptor calls so that failures come back as a Result or Status instead of errno.
 * The positioned read and write loop until the span is done, while read_some stops after its first
 * successful read. Functions that take an int leave that descriptor open for the caller; those
 * that return an Fd hand over ownership, and dropping it closes the file.
 */
#include "platform/fd_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix_error.hpp"

namespace varnwick::platform {

Result<std::size_t> read_some(int fd, std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t n = ::read(fd, out.data(), out.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return error_from_errno(errno);
    }
}

Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        // After a short read the rest is asked for: with 300 of 1000 bytes from offset 4096, the
        // next call wants 700 at 4396.
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error_from_errno(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

Status write_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error_from_errno(errno);
        if (n == 0) return Error(ErrorKind::WriteZero, msg("failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::uint64_t> file_position(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return error_from_errno(errno);
    return static_cast<std::uint64_t>(at);
}

Status rewind_file(int fd) {
    if (::lseek(fd, 0, SEEK_SET) < 0) return error_from_errno(errno);
    return {};
}

Result<Fd> duplicate_fd(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return error_from_errno(errno);
    return Fd(copy);
}

Result<Fd> anonymous_temp_file() {
    const char* env = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp.
    const std::string folder = env && *env == '/' ? env : "/tmp";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return Fd(fd);
    // Where the file system cannot make unnamed files, a named one is
    // removed at once.
    std::string name = folder + "/.varnwick-XXXXXX";
    // mkostemp writes the chosen name into the string, which the unlink below relies on.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) return error_from_errno(errno);
    ::unlink(name.c_str());
    return Fd(named);
}

Result<Fd> open_read_locked(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return error_from_errno(errno == ELOOP || errno == EISDIR ? EACCES : errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return error_from_errno(EACCES);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    // Start and length stay zero, which locks the whole file, however far it grows.
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) return error_from_errno(errno);
    return fd;
}

}  // namespace varnwick::platform
