/*
 * Wraps Linux file system calls for copying, renaming, creating and inspecting files, turning
 * errno into Error values. Descriptors are put into an Fd right after opening, so early returns
 * close them. A new file can be made without a name, filled by copy_content, given its attributes
 * and then linked into place, so that its name appears only once the content is there. Functions
 * taking a directory descriptor resolve names against that open folder, which stays the same
 * folder even when its path is renamed meanwhile.
 */
#include "platform/file_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "domain/file_name_check.hpp"
#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

// Must run before any other call that may change errno, so it is used directly in the return after
// the failing call.
Error last_error() { return error_from_errno(errno); }

Error short_source_error() {
    return Error(ErrorKind::UnexpectedEof, msg("the file ended before its whole content was read"));
}

// Copies [off, off+len) of `in` to the same offsets of `out`. Uses
// copy_file_range and falls back to read/write where the kernel refuses it.
Status copy_range(int in, int out, std::uint64_t off, std::uint64_t len, bool& use_cfr, std::vector<char>& buf) {
    while (len > 0) {
        if (use_cfr) {
            // Passing explicit offsets leaves the file positions of both descriptors alone, so the
            // copy can resume anywhere from `off`.
            loff_t in_off = static_cast<loff_t>(off), out_off = static_cast<loff_t>(off);
            ssize_t n = ::copy_file_range(in, &in_off, out, &out_off, len, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // These errors mean that the kernel will not do this for the given pair of files.
                // The failed call copied nothing, so read/write takes over at the same `off`, and
                // the caller's flag keeps later ranges from trying again.
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
                    errno == EPERM) {
                    use_cfr = false;
                    continue;
                }
                return last_error();
            }
            // With bytes still owed, zero means that the source ended early; without this return
            // the loop would never finish.
            if (n == 0) return short_source_error();
            off += static_cast<std::uint64_t>(n);
            len -= static_cast<std::uint64_t>(n);
            continue;
        }
        // The 1 MiB buffer is allocated only when the fallback is first used, then kept by the
        // caller for the following ranges.
        if (buf.empty()) buf.resize(1u << 20);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len, buf.size()));
        ssize_t r = ::pread(in, buf.data(), want, static_cast<off_t>(off));
        if (r < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (r == 0) return short_source_error();
        std::size_t got = static_cast<std::size_t>(r);
        std::size_t written = 0;
        while (written < got) {
            ssize_t w = ::pwrite(out, buf.data() + written, got - written, static_cast<off_t>(off + written));
            if (w < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            if (w == 0) return Error(ErrorKind::WriteZero, msg("failed to write whole buffer"));
            written += static_cast<std::size_t>(w);
        }
        off += got;
        len -= got;
    }
    return {};
}

// Reads `in` to its end and writes everything to `out`, for files whose size
// the system does not know in advance.
Status stream_to_end(int in, int out, const PieceHook& before, const PieceHook& after) {
    // Mostly empty files come here: the large buffer only once data comes.
    std::vector<char> buf(4096);
    // Works from the current position of `in`, unlike copy_range. `before` runs ahead of each
    // read, also a retried one, and an error from either hook ends the copy with that error.
    for (;;) {
        if (before) {
            if (auto s = before(0); !s) return s;
        }
        ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (r == 0) return {};
        if (auto s = write_all(out, std::string_view(buf.data(), static_cast<std::size_t>(r))); !s) return s;
        if (after) {
            if (auto s = after(static_cast<std::uint64_t>(r)); !s) return s;
        }
        buf.resize(1u << 20);
    }
}

Result<std::string> read_link(const std::string& path) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return last_error();
        // readlink cuts a long target without an error, so a completely filled buffer may hold
        // only part of it. A target of exactly 256 bytes is therefore read again with 512.
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

// lstat looks at the name itself, so a link whose target is gone still counts as existing.
bool name_exists(const std::string& path) {
    if (has_nul(path)) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Only ENOENT counts as proof of absence. Where lstat fails for another reason, such as a folder
// that may not be searched, the answer is true, whereas name_exists says false.
bool name_may_exist(const std::string& path) {
    if (has_nul(path)) return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Result<std::string> real_path(const std::string& path) {
    // With a null buffer realpath allocates the result with malloc, so it has to be freed after
    // copying.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return last_error();
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// Cuts at a character boundary, so the result may be shorter than `max_bytes`. With a limit of 3,
// "abé" (4 bytes, the last two forming é) has a continuation byte at index 3; the cut moves to 2
// and "ab" is left.
std::string shorten_name(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return std::string(name);
    std::size_t cut = max_bytes;
    // Step back over continuation bytes to the start of the character that
    // would be split (at most three of them in UTF-8).
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++i) --cut;
    return std::string(name.substr(0, cut));
}

// Works on the text alone: the path need not exist and links are not resolved, so ".." after a
// link drops the link's name rather than going to the parent of its target. "/a/./b//../c" becomes
// "/a/c", and an empty path gives the current folder.
Result<std::string> absolute_path(const std::string& path) {
    std::string full;
    if (!path.empty() && path[0] == '/') {
        full = path;
    } else {
        std::vector<char> buf(4096);
        while (::getcwd(buf.data(), buf.size()) == nullptr) {
            if (errno != ERANGE) return last_error();
            buf.resize(buf.size() * 2);
        }
        full = std::string(buf.data()) + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? std::string("/") : out;
}

// Gives "/a" for "/a/b/" and "/" for "/a". The result is empty for "/" and for a bare name such as
// "a"; fsync_dir and may_unlink take an empty folder as the current one.
std::string parent_of(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return p.size() > 1 ? std::string("/") : std::string();
    return p.substr(0, slash);
}

// The umask narrows 0777, as it does for folders made by other programs. An existing name is an
// error (EEXIST), and missing parents are not created.
Status make_dir(const std::string& path) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    if (::mkdir(path.c_str(), 0777) != 0) return last_error();
    return {};
}

Status remove_file(const std::string& path) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

Status remove_dir(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return last_error();
    return {};
}

Result<std::string> make_temp_dir(const std::string& prefix) {
    std::string pattern = prefix + "XXXXXX";
    // mkdtemp replaces the six X's in place, so `pattern` holds the real name afterwards. The
    // folder is made with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        if (errno == EEXIST) return Error(ErrorKind::AlreadyExists, msg("too many temporary files exist"));
        return last_error();
    }
    return pattern;
}

Result<std::string> read_file_head(const std::string& path, std::size_t max) {
    auto fd = open_regular_for_read(path, std::nullopt);
    if (!fd) return std::move(fd).take_error();
    // A single successful read fills this, so the result is cut to what arrived and can be shorter
    // than `max`, or empty for an empty file.
    std::string head(max, '\0');
    ssize_t n;
    do {
        n = ::read(fd->get(), head.data(), head.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return last_error();
    head.resize(static_cast<std::size_t>(n));
    return head;
}

Status rename_noreplace(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return error_from_errno(EINVAL);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // Only errors that mean "not supported" go on to the substitutes below; a taken name (EEXIST)
    // is returned here at once.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return error_from_errno(err);
    // The file system has no no-replace rename. A hard link fails on an
    // existing name, so link + unlink never replaces; folders cannot be
    // linked, and for them only a checked rename is left.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            // If the old name cannot be removed, the new one is taken away again, so that a failed
            // rename does not leave the file under two names. The first errno is kept because the
            // second unlink may overwrite it.
            if (::unlink(from.c_str()) != 0) {
                int e = errno;
                ::unlink(to.c_str());
                return error_from_errno(e);
            }
            return {};
        }
        if (errno == EEXIST) return last_error();
        // These mean that hard links are not available for this file, or that it already has as
        // many as allowed; the checked rename is tried instead.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return last_error();
    }
    if (::lstat(to.c_str(), &st) == 0) return error_from_errno(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

Status rename_replace(const std::string& from, const std::string& to) {
    if (has_nul(from) || has_nul(to)) return error_from_errno(EINVAL);
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

// The target text is copied unchanged, so a relative link is resolved from the folder of the new
// link and may lead elsewhere.
Status symlink_copy(const std::string& link_path, const std::string& new_path) {
    if (has_nul(new_path)) return error_from_errno(EINVAL);
    auto target = read_link(link_path);
    if (!target) return target.error();
    if (::symlink(target->c_str(), new_path.c_str()) != 0) return last_error();
    return {};
}

// Syncing a file does not by itself secure its name; a created or renamed entry needs its folder
// synced too. EINVAL is accepted because some file systems cannot sync a folder.
Status fsync_dir(const std::string& path) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    Fd guard(fd);
    if (::fsync(fd) != 0 && errno != EINVAL) return last_error();
    return {};
}

// Removing a name changes the folder, not the file, so write and search permission are asked of
// the folder. AT_EACCESS checks with the effective user, the one unlink itself would be judged by.
bool may_unlink(const std::string& path) {
    if (has_nul(path)) return false;
    std::string folder = parent_of(path);
    if (folder.empty()) folder.push_back('.');  // (assigning "." trips a false g++ 12 warning)
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat dir, item;
    if (::stat(folder.c_str(), &dir) != 0 || ::lstat(path.c_str(), &item) != 0) return false;
    const uid_t me = ::geteuid();
    // In a sticky folder only the owner of the item or of the folder may remove it.
    return !(dir.st_mode & S_ISVTX) || me == 0 || item.st_uid == me || dir.st_uid == me;
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

// Closes the descriptor held so far before taking the other, and ignores any error from that
// close. Call close() first where a failed write must be noticed.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Status Fd::close() {
    if (fd_ < 0) return {};
    int fd = fd_;
    // Cleared before closing, so that the destructor cannot close the number a second time, when
    // it may already belong to another file. Linux frees the descriptor even on EINTR, which
    // therefore counts as closed.
    fd_ = -1;
    // A failed close can be the first sign of a failed write (NFS, quotas).
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
}

Result<Fd> open_regular_for_read(const std::string& path, const std::optional<FileIdentity>& expected, Follow follow) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    const int nofollow = follow == Follow::No ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | nofollow | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_error();
    Fd guard(fd);
    struct stat st;
    // Type and identity are read from the open descriptor, not from the path, so they describe the
    // very file that will be read even if the name changes now.
    if (::fstat(fd, &st) != 0) return last_error();
    if (!S_ISREG(st.st_mode)) return Error(ErrorKind::InvalidInput, msg("not a regular file"));
    if (expected &&
        !(FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == *expected)) {
        return Error(ErrorKind::Other, msg("the file was replaced while it was being copied"));
    }
    return guard;  // O_NONBLOCK changes nothing for a regular file
}

Result<OpenedFile> open_regular_at(int dirfd, const std::string& name) {
    if (has_nul(name)) return error_from_errno(EINVAL);
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_error();
    // The descriptor is owned from here on, so the error returns below close it.
    OpenedFile file{Fd(fd), {}};
    auto meta = stat_fd(fd);
    if (!meta) return meta.error();
    if (!meta->is_regular()) return Error(ErrorKind::InvalidInput, msg("not a regular file"));
    file.meta = *meta;
    return file;
}

// O_NOFOLLOW covers only the last part of `name`; links in earlier parts are still followed.
Result<Fd> open_dir_nofollow(int dirfd, const std::string& name) {
    if (has_nul(name)) return error_from_errno(EINVAL);
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_error();
    return Fd(fd);
}

Result<Fd> open_dir_nofollow(const std::string& path) { return open_dir_nofollow(AT_FDCWD, path); }

Result<Fd> open_dir(const std::string& path) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return Fd(fd);
}

Result<Fd> open_parent_dir(int dirfd, const FileIdentity& expected) {
    int fd = ::openat(dirfd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    Fd guard(fd);
    auto meta = stat_fd(fd);
    if (!meta) return meta.error();
    // ".." follows the folder to wherever it is now. If it was moved, the parent found differs
    // from the one it was entered from, and going on would work in the wrong place.
    if (!(identity_of(*meta) == expected)) {
        return Error(ErrorKind::Other, msg("a folder was moved while the operation ran"));
    }
    return guard;
}

Status set_mode_at(int dirfd, const std::string& name, std::uint32_t mode) {
    if (has_nul(name)) return error_from_errno(EINVAL);
    // The mask drops the file type bits, so a full st_mode such as 0100644 can be passed and gives
    // 0644, while the set-ID and sticky bits are kept.
    if (::fchmodat(dirfd, name.c_str(), mode & 07777, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
    return {};
}

Status unlink_at(int dirfd, const std::string& name, bool dir) {
    if (has_nul(name)) return error_from_errno(EINVAL);
    if (::unlinkat(dirfd, name.c_str(), dir ? AT_REMOVEDIR : 0) != 0) return last_error();
    return {};
}

Result<std::vector<std::string>> dir_names(int dirfd) {
    // closedir closes the descriptor it was given, so a copy is used and `dirfd` stays open. The
    // copy shares the read position with `dirfd`; without the rewind a second listing would start
    // where the first one ended.
    int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return last_error();
    DIR* dir = ::fdopendir(dup);
    if (dir == nullptr) {
        int e = errno;
        ::close(dup);
        return error_from_errno(e);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only a cleared errno tells them
        // apart.
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (d == nullptr) {
            int e = errno;
            ::closedir(dir);
            if (e != 0) return error_from_errno(e);
            return names;
        }
        std::string_view n = d->d_name;
        if (n == "." || n == "..") continue;
        names.emplace_back(n);
    }
}

namespace {
// O_EXCL is left out on purpose here: together with O_TMPFILE it would forbid giving the file a
// name later, which link_unnamed_file_at does. The umask applies to `mode`.
Result<Fd> unnamed_file_in(int dirfd, const char* folder, std::uint32_t mode) {
    int fd = ::openat(dirfd, folder, O_TMPFILE | O_RDWR | O_CLOEXEC, mode & 0777);
    if (fd >= 0) return Fd(fd);
    // Kernels and file systems without unnamed files answer with one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return error_from_errno(EOPNOTSUPP);
    return last_error();
}
}  // namespace

Result<Fd> create_unnamed_file_at(int dirfd, std::uint32_t mode) { return unnamed_file_in(dirfd, ".", mode); }

Result<Fd> create_unnamed_file(const std::string& folder, std::uint32_t mode) {
    if (has_nul(folder)) return error_from_errno(EINVAL);
    return unnamed_file_in(AT_FDCWD, folder.empty() ? "." : folder.c_str(), mode);
}

// linkat fails with EEXIST on a taken name, so an existing file is not replaced. The file must be
// on the same file system as the folder.
Status link_unnamed_file_at(const Fd& file, int dirfd, const std::string& name) {
    if (has_nul(name)) return error_from_errno(EINVAL);
    // Linking by descriptor needs a capability the user may lack (the kernel
    // then answers "not found"); the descriptor's /proc name needs none.
    // Once refused, the process goes straight to the /proc name.
    static std::atomic<bool> by_descriptor{true};
    if (by_descriptor.load(std::memory_order_relaxed)) {
        if (::linkat(file.get(), "", dirfd, name.c_str(), AT_EMPTY_PATH) == 0) return {};
        if (errno != ENOENT) return last_error();
        by_descriptor.store(false, std::memory_order_relaxed);
    }
    // The prefix has 14 characters and an int at most 11, so with the closing NUL 26 bytes are
    // enough.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.get());
    // Without AT_SYMLINK_FOLLOW the call would try to link the /proc entry itself instead of the
    // open file behind it.
    if (::linkat(AT_FDCWD, self, dirfd, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return last_error();
    return {};
}

Status link_unnamed_file(const Fd& file, const std::string& path) { return link_unnamed_file_at(file, AT_FDCWD, path); }

Status copy_content(int in, int out, std::uint64_t piece, const PieceHook& before, const PieceHook& after) {
    auto meta = stat_fd(in);
    if (!meta) return meta.error();
    return copy_content(in, out, *meta, piece, before, after);
}

// Copies in pieces so that the hooks can report progress or stop the work between them. `out`
// should start empty: holes are skipped, not written, so old bytes there would remain.
Status copy_content(int in, int out, const FileMetadata& in_meta, std::uint64_t piece, const PieceHook& before,
                    const PieceHook& after) {
    const std::uint64_t size = in_meta.size;
    if (size == 0) return stream_to_end(in, out, before, after);
    // Only a file with fewer blocks than bytes can have holes worth keeping.
    const bool maybe_sparse = in_meta.blocks * 512 < size;
    // A `piece` of 0 means the whole file in one go.
    if (piece == 0) piece = size == 0 ? 1 : size;
    bool use_cfr = true;
    std::vector<char> buf;
    std::uint64_t pos = 0;
    while (pos < size) {
        if (before) {
            if (auto s = before(0); !s) return s;
        }
        // With size 10 and piece 4 the pieces end at 4, 8 and 10, and `after` is told 4, 4 and 2.
        // Holes count as done too, so the sum is always the size.
        const std::uint64_t end = std::min(size, pos + piece);
        // Only the data regions of the piece are copied; holes stay holes.
        std::uint64_t at = pos;
        if (!maybe_sparse) {
            if (auto s = copy_range(in, out, pos, end - pos, use_cfr, buf); !s) return s;
            at = end;
        }
        while (at < end) {
            // This moves the position of `in`, which does no harm because copy_range works with
            // explicit offsets.
            off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
            if (data < 0) {
                if (errno == ENXIO) break;      // the rest of the file is a hole
                data = static_cast<off_t>(at);  // no hole support: copy all
            }
            std::uint64_t dstart = static_cast<std::uint64_t>(data);
            // The next data lies beyond this piece; a later piece will find it again.
            if (dstart >= end) break;
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            std::uint64_t dend = hole < 0 ? end : std::min<std::uint64_t>(end, hole);
            // Makes sure that `at` moves forward when the search for a hole gives no usable end;
            // the rest of the piece is then copied as data.
            if (dend <= dstart) dend = end;
            if (auto s = copy_range(in, out, dstart, dend - dstart, use_cfr, buf); !s) return s;
            at = dend;
        }
        if (after) {
            if (auto s = after(end - pos); !s) return s;
        }
        pos = end;
    }
    // Data copied without holes ended with a short read if the source shrank;
    // the search for data cannot tell a hole from a cut-off end, so a sparse
    // source must still be as long as it was.
    if (!maybe_sparse) return {};
    struct stat st;
    if (::fstat(in, &st) != 0) return last_error();
    if (static_cast<std::uint64_t>(st.st_size) < size) return short_source_error();
    // A hole at the end was never written, so `out` would be too short without this.
    if (::ftruncate(out, static_cast<off_t>(size)) != 0) return last_error();
    return {};
}

Status sync_file(int fd) {
    if (::fsync(fd) != 0) return last_error();
    return {};
}

Status set_path_mode(const std::string& path, std::uint32_t mode) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    if (::chmod(path.c_str(), mode & 07777) != 0) return last_error();
    return {};
}

Status set_mode(int fd, std::uint32_t mode) {
    if (::fchmod(fd, mode & 07777) != 0) return last_error();
    return {};
}

// Failure is not reported, so the owner may remain unchanged. A change of owner can clear the
// set-user-ID and set-group-ID bits; a caller that wants them sets the mode afterwards.
void try_set_owner(int fd, std::uint32_t uid, std::uint32_t gid) {
    // Only root may give a file away; anyone may keep the group they are in.
    if (::fchown(fd, uid, gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), gid);
}

// Belongs after the last write to the file, since writing sets the modification time anew.
Status set_times(int fd, const TimeSpec& accessed, const TimeSpec& modified) {
    struct timespec times[2] = {{static_cast<time_t>(accessed.sec), static_cast<long>(accessed.nsec)},
                                {static_cast<time_t>(modified.sec), static_cast<long>(modified.nsec)}};
    if (::futimens(fd, times) != 0) return last_error();
    return {};
}

Result<Fd> create_new_file(const std::string& path, std::uint32_t mode) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    // O_EXCL makes an existing name an error, even one that is a dangling link, so the file
    // returned is new. Set-ID bits are masked off here and need set_mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0) return last_error();
    return Fd(fd);
}

Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes, Follow follow) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow == Follow::No ? O_NOFOLLOW : 0);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) return last_error();
    Fd guard(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) return error_from_errno(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        return Error(ErrorKind::InvalidInput, msgc("file_ops", "Not a regular file"));
    }
    const auto too_large = [] { return error_from_errno(EFBIG); };
    // Refuses a file known to be too large before reading it. The check inside the loop catches
    // those that grow meanwhile or report a size of 0 yet deliver data, as files in /proc do.
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > max_bytes) return too_large();
    }
}

Status copy_user_xattrs(int from, int to) {
    std::string names;
    for (;;) {
        // The first call only asks for the size. If the list grows before the second call, that
        // one fails with ERANGE and the loop asks again.
        ssize_t n = ::flistxattr(from, nullptr, 0);
        if (n < 0) return errno == ENOTSUP ? Status{} : Status(last_error());
        if (n == 0) return {};  // the usual case: nothing to copy
        names.resize(static_cast<std::size_t>(n));
        n = ::flistxattr(from, names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<std::size_t>(n));
            break;
        }
        if (errno != ERANGE) return last_error();
    }
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        // The list is a run of NUL-terminated names: for "user.a" and "user.b" the first starts at
        // 0 and, being 6 bytes long, puts the second at 7.
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        // Attributes of other namespaces, such as "security.", are left out.
        if (name.rfind("user.", 0) != 0) continue;
        ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (n < 0) {
            if (errno == ENODATA) continue;  // removed in between
            return last_error();
        }
        value.resize(static_cast<std::size_t>(n));
        n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (n < 0) return last_error();
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(n), 0) != 0) {
            // The target file system takes no such attributes, so the copy goes on without them
            // and counts as successful.
            if (errno == ENOTSUP) return {};
            return last_error();
        }
    }
    return {};
}

Status set_xattr(int fd, const std::string& name, std::string_view value) {
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return last_error();
    return {};
}

// An attribute that is not set gives an empty optional rather than an error. For a symbolic link
// the link itself is asked, not its target.
Result<std::optional<std::string>> get_xattr(const std::string& path, const std::string& name) {
    if (has_nul(path)) return error_from_errno(EINVAL);
    for (;;) {
        ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (n < 0) {
            if (errno == ENODATA) return std::optional<std::string>();
            return last_error();
        }
        std::string value(static_cast<std::size_t>(n), '\0');
        ssize_t m = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (m < 0) {
            if (errno == ERANGE) continue;  // it grew in between
            if (errno == ENODATA) return std::optional<std::string>();
            return last_error();
        }
        value.resize(static_cast<std::size_t>(m));
        return std::optional<std::string>(std::move(value));
    }
}

}  // namespace varnwick::platform
