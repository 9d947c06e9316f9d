#include "platform/held_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_error.hpp"

namespace varnwick::platform {

Result<HeldFile> HeldFile::open(const std::string& path) {
    HeldFile held;
    held.fd_ = Fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!held.fd_.valid()) {
        // A link is refused by O_NOFOLLOW with ELOOP, a folder with EISDIR.
        return error_from_errno(errno == ELOOP || errno == EISDIR ? EACCES : errno);
    }
    struct stat st {};
    if (::fstat(held.fd_.get(), &st) != 0) return error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return error_from_errno(EACCES);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end of the file and beyond
    if (::fcntl(held.fd_.get(), F_OFD_SETLK, &lock) != 0) return error_from_errno(errno);
    held.identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return held;
}

Result<bool> HeldFile::writable() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return false;
    // The superuser may write anything; a file with no write bit counts as
    // read-only for it all the same.
    if (::geteuid() == 0) return (st.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd_.get())).c_str(), W_OK, AT_EACCESS) == 0;
}

Result<std::vector<std::uint8_t>> HeldFile::read_all(std::size_t limit) const {
    std::vector<std::uint8_t> out(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::pread(fd_.get(), out.data() + got, limit - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error_from_errno(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

}  // namespace varnwick::platform
