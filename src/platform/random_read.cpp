/*
 * Opens a regular file for reads at any offset. Both ways in end in adopt, which checks the type
 * and takes the metadata from the descriptor; that is a snapshot, so the size does not follow a
 * file that grows later.
 */
#include "platform/random_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_error.hpp"

namespace varnwick::platform {

Result<RandomReadFile> RandomReadFile::open(const std::string& path) {
    if (path.empty()) return error_from_errno(ENOENT);
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before adopt can
    // refuse it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return error_from_errno(errno);
    return adopt(std::move(fd));
}

Result<RandomReadFile> RandomReadFile::adopt(Fd fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return error_from_errno(errno);
    if (S_ISDIR(st.st_mode)) return error_from_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) return error_from_errno(EINVAL);
    FileMetadata meta;
    meta.mode = st.st_mode;
    meta.size = static_cast<std::uint64_t>(st.st_size);
    meta.dev = st.st_dev;
    meta.ino = st.st_ino;
    meta.uid = st.st_uid;
    meta.gid = st.st_gid;
    meta.modified = TimeSpec{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    meta.accessed = TimeSpec{st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec)};
    return RandomReadFile(std::move(fd), meta);
}

// pread leaves the descriptor's own position alone and may return less than asked, hence the loop.
// Reading 20 bytes at offset 90 of a 100-byte file returns 10.
Result<std::size_t> RandomReadFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd_.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_errno(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace varnwick::platform
