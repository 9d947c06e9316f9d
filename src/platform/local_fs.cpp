/*
 * Reads metadata and folder contents from the Linux kernel with statx and getdents64 and converts
 * them into the program's own records. The stat functions, the listing and the walk share
 * from_statx for this, and item_metadata then turns its result into attribute bits and file times.
 * Folders are read in two ways: DirReader owns its descriptor and feeds list_dir_each, while
 * for_each_dir_entry borrows one from its caller and feeds walk_tree and read_dir_children. Both
 * hand out names as views into a buffer that a later read overwrites, so callers copy what they
 * keep. Listing and walking poll a cancel callback on the way.
 */
#include "platform/local_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "domain/path_text.hpp"
#include "platform/posix_error.hpp"

namespace varnwick::platform {
namespace {

constexpr unsigned kStatxMask = STATX_BASIC_STATS | STATX_BTIME;
// One getdents64 call fills as much of this as it can, so a large folder takes few system calls.
constexpr std::size_t kDirBuffer = 256 * 1024;
// The listing polls its cancel callback at entries 0, 256, 512 and so on, which keeps the cost per
// entry low.
constexpr std::size_t kCancelStride = 256;
// Below this a block is not worth a separate mapping of its own.
constexpr std::size_t kHugePageWorthwhile = 8u << 20;

FileMetadata from_statx(const struct statx& sx) {
    FileMetadata m;
    m.mode = sx.stx_mode;
    m.size = sx.stx_size;
    m.blocks = sx.stx_blocks;
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.ino = sx.stx_ino;
    m.uid = sx.stx_uid;
    m.gid = sx.stx_gid;
    m.modified = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    m.accessed = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    m.changed = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    // Not every filesystem records a birth time. The kernel sets this mask bit only when it filled
    // the field, so without it the creation time stays unset instead of reading as 1970.
    if (sx.stx_mask & STATX_BTIME) m.created = TimeSpec{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    m.attributes = sx.stx_attributes;
    m.attributes_mask = sx.stx_attributes_mask;
    return m;
}

struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

// The process credentials do not change while it runs; read them once.
const Credentials& credentials() {
    static const Credentials creds = [] {
        Credentials c;
        c.uid = geteuid();
        c.gid = getegid();
        // The first call only asks for the number of groups, the second fills the list. The list
        // is then cut to what the second call returned, and a failure there leaves it empty.
        int n = getgroups(0, nullptr);
        if (n > 0) {
            c.groups.resize(static_cast<std::size_t>(n));
            n = getgroups(n, c.groups.data());
            c.groups.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        }
        return c;
    }();
    return creds;
}

// The record layout getdents64 writes. Records vary in length and are padded, so the next one is
// found by adding d_reclen, not by measuring the name, which ends in a NUL.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

}  // namespace

namespace {
FileTime file_time_of(TimeSpec t) { return file_time_from_unix(t.sec, t.nsec); }
}  // namespace

ItemMetadata item_metadata(const FileMetadata& m) {
    ItemMetadata im;
    std::uint32_t a = 0;
    if (m.read_only_for_user()) a |= attr::kReadOnly;
    if (m.is_dir()) a |= attr::kDirectory;
    if (m.is_link()) a |= attr::kReparsePoint;
    if (m.attributes & STATX_ATTR_IMMUTABLE) a |= attr::kSystem;
    if (m.attributes & STATX_ATTR_COMPRESSED) a |= attr::kCompressed;
    if (m.attributes & STATX_ATTR_ENCRYPTED) a |= attr::kEncrypted;
    // A clear no-dump flag means something only where the filesystem reports that flag at all, so
    // the mask is tested first. Without that test, files on filesystems lacking the flag would all
    // be marked as archive.
    if (m.is_regular() && (m.attributes_mask & STATX_ATTR_NODUMP) && !(m.attributes & STATX_ATTR_NODUMP))
        a |= attr::kArchive;
    im.attributes = a;
    im.name_surrogate = m.is_link();
    im.size = m.size;
    im.modified = file_time_of(m.modified);
    im.accessed = file_time_of(m.accessed);
    if (m.created) im.created = file_time_of(*m.created);
    return im;
}

// Combines an entry's own metadata with that of its target. Only a link is followed; if that
// fails, as with a dangling link, the target stays empty and the entry is described from its own
// metadata alone.
EntryInfo local_entry_info(std::string_view name, const std::string& path, const FileMetadata& own) {
    ItemMetadata mine = item_metadata(own);
    std::optional<ItemMetadata> target;
    if (metadata_is_link(mine)) {
        if (auto followed = stat_path(path, Follow::Yes)) target = item_metadata(*followed);
    }
    return entry_info_from_metadata(name, mine, target);
}

bool FileMetadata::is_dir() const { return S_ISDIR(mode); }
bool FileMetadata::is_link() const { return S_ISLNK(mode); }
bool FileMetadata::is_regular() const { return S_ISREG(mode); }
bool FileMetadata::is_mount_root() const { return (attributes & STATX_ATTR_MOUNT_ROOT) != 0; }

// Judges by the mode bits alone, in the kernel's order: the first class that fits decides, and
// later ones are not consulted. With mode 0464 the owner gets true, although a member of the
// file's group gets false. Root passes write checks on mode bits, so it gets false before they are
// looked at.
bool FileMetadata::read_only_for_user() const {
    if (is_link()) return false;  // a link's own bits mean nothing
    const Credentials& c = credentials();
    if (c.uid == 0) return false;
    if (uid == c.uid) return (mode & S_IWUSR) == 0;
    bool in_group = gid == c.gid;
    for (gid_t g : c.groups) in_group = in_group || g == gid;
    if (in_group) return (mode & S_IWGRP) == 0;
    return (mode & S_IWOTH) == 0;
}

Result<FileMetadata> stat_at(int dir_fd, const char* name, Follow follow) {
    struct statx sx {};
    int flags = follow == Follow::Yes ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(dir_fd, name, flags | AT_NO_AUTOMOUNT, kStatxMask, &sx) != 0) return error_from_errno(errno);
    return from_statx(sx);
}

Result<FileMetadata> stat_fd(int fd) {
    struct statx sx {};
    // AT_EMPTY_PATH makes statx describe the open descriptor itself, so the answer holds even if
    // the path has since been renamed or replaced.
    if (::statx(fd, "", AT_EMPTY_PATH, kStatxMask, &sx) != 0) return error_from_errno(errno);
    return from_statx(sx);
}

Result<FileMetadata> stat_path(const std::string& path, Follow follow) {
    if (path.empty()) return error_from_errno(ENOENT);
    // c_str() would end at an embedded NUL and name a different, shorter path, so such a path is
    // refused.
    if (has_nul(path)) return error_from_errno(EINVAL);
    return stat_at(AT_FDCWD, path.c_str(), follow);
}

Result<FileIdentity> file_identity(const std::string& path, Follow follow) {
    auto m = stat_path(path, follow);
    if (!m) return std::move(m).take_error();
    return FileIdentity{m->dev, m->ino};
}

bool is_directory(const std::string& path) {
    auto m = stat_path(path, Follow::Yes);
    return m && m->is_dir();
}

// Adds a slash only where one is missing: "/" and "etc" give "/etc", "/home" and "a" give
// "/home/a". An empty folder counts as the root, so "a" becomes "/a".
std::string join_path(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

// Trailing slashes are dropped first, so "/usr/lib/" gives "lib". The loop stops at one character,
// which leaves "/" for a path of slashes only, and that has no last component. The result is a
// view into the caller's text.
std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return {};
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// ---- DirReader ----

Result<DirReader> DirReader::open(const std::string& path) {
    if (path.empty()) return error_from_errno(ENOENT);
    if (has_nul(path)) return error_from_errno(EINVAL);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return error_from_errno(errno);
    DirReader r;
    r.fd_ = fd;
    return r;
}

DirReader::DirReader(DirReader&& o) noexcept : fd_(o.fd_), buf_(std::move(o.buf_)), pos_(o.pos_), end_(o.end_) {
    // The source gives up the descriptor; otherwise both destructors would close the same number,
    // which may by then belong to another file.
    o.fd_ = -1;
}

DirReader& DirReader::operator=(DirReader&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        buf_ = std::move(o.buf_);
        pos_ = o.pos_;
        end_ = o.end_;
        o.fd_ = -1;
    }
    return *this;
}

DirReader::~DirReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Gives the next entry other than "." and "..", or false at the end. The kernel is asked for more
// only once the buffered records are used up. item.name points into buf_, so it must be copied
// before a later call refills the buffer.
Result<bool> DirReader::next(Item& item) {
    for (;;) {
        if (pos_ >= end_) {
            if (buf_.empty()) buf_.resize(kDirBuffer);
            long n = ::syscall(SYS_getdents64, fd_, buf_.data(), buf_.size());
            if (n < 0) return error_from_errno(errno);
            if (n == 0) return false;
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        auto* d = reinterpret_cast<const LinuxDirent64*>(buf_.data() + pos_);
        // Moved on before the name is tested, so that skipping "." or ".." does not read the same
        // record again.
        pos_ += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        item.name = std::string_view(name, std::strlen(name));
        item.type = d->d_type;
        return true;
    }
}

// ---- listing ----

Status list_dir_each(const std::string& path, const CancelCheck& cancel, const std::function<void(std::size_t)>& count,
                     const std::function<void(DirEntry&&)>& each) {
    auto reader = DirReader::open(path);
    if (!reader) return std::move(reader).take_error();
    // Every name one after another, each ended by its NUL, with its type.
    std::string names;
    // Entry i has its type at types[i] and its name as the i-th string in names; the second loop
    // advances both together.
    std::vector<unsigned char> types;
    DirReader::Item item;
    for (;;) {
        auto more = reader->next(item);
        if (!more || !*more) break;  // a broken-off enumeration keeps what was read
        if (cancel && types.size() % kCancelStride == 0 && cancel()) return cancelled_error();
        names.append(item.name);
        names.push_back('\0');
        types.push_back(item.type);
    }
    // Called once, before any entry is handed over. The number is an upper bound, since entries
    // that vanish before their look-up are left out.
    count(types.size());
    const char* name = names.c_str();
    for (std::size_t i = 0; i < types.size(); ++i, name += std::strlen(name) + 1) {
        if (cancel && i % kCancelStride == 0 && cancel()) return cancelled_error();
        DirEntry e;
        e.name.assign(name);
        e.type = types[i];
        struct statx sx {};
        // Looked up relative to the open folder, so the names still resolve in it if its path
        // changes meanwhile. On an error other than ENOENT the entry is still passed on, with name
        // and type only.
        if (::statx(reader->fd(), name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxMask, &sx) == 0) {
            e.meta = from_statx(sx);
        } else if (errno == ENOENT) {
            continue;  // removed between the enumeration and the look-up
        }
        each(std::move(e));
    }
    return {};
}

Result<std::vector<DirEntry>> list_dir(const std::string& path, const CancelCheck& cancel) {
    std::vector<DirEntry> out;
    Status listed = list_dir_each(
        path, cancel, [&out](std::size_t n) { out.reserve(n); }, [&out](DirEntry&& e) { out.push_back(std::move(e)); });
    if (!listed) return listed.error();
    return out;
}

void advise_huge_pages(void* data, std::size_t bytes) {
    if (bytes < kHugePageWorthwhile) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down, so that only whole pages inside the block are
    // advised. With 4096-byte pages, a block at 4112 is advised from 8192. The result of madvise
    // is ignored because this is only a hint.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Returns 0 or an errno value. It opens with the same flags as DirReader::open, so it tests real
// read access and not just that the folder exists.
int check_dir(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (has_nul(path)) return EINVAL;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// ---- walk ----

Status for_each_dir_entry(int dir_fd, std::vector<char>& buffer, const DirEntryVisit& each) {
    // The buffer belongs to the caller and is only ever enlarged, so walk_tree reuses one for all
    // its folders.
    if (buffer.size() < 32 * 1024) buffer.resize(32 * 1024);
    for (;;) {
        long n = ::syscall(SYS_getdents64, dir_fd, buffer.data(), buffer.size());
        if (n < 0) return error_from_errno(errno);
        if (n == 0) return {};
        for (long pos = 0; pos < n;) {
            auto* d = reinterpret_cast<const LinuxDirent64*>(buffer.data() + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            // The view holds only during the call. A failed status from the callback ends the
            // reading and is returned unchanged, which is how walk_tree stops early.
            if (auto s = each(std::string_view(name, std::strlen(name)), d->d_type); !s) return s;
        }
    }
}

Result<std::vector<DirChild>> read_dir_children(int dir_fd) {
    std::vector<DirChild> children;
    std::vector<char> buffer;
    Status read = for_each_dir_entry(dir_fd, buffer, [&](std::string_view name, unsigned char type) {
        children.push_back(DirChild{std::string(name), type});
        return Status{};
    });
    if (!read) return read.error();
    return children;
}

// An unknown type becomes 0, which matches no file kind, so a caller must stat the entry to learn
// more.
std::uint32_t mode_of_dir_type(unsigned char type) { return type == DT_UNKNOWN ? 0u : DTTOIF(type); }
// False for an unknown type too, since that entry may still turn out to be a folder.
bool dir_type_is_other_than_folder(unsigned char type) { return type != DT_UNKNOWN && type != DT_DIR; }
bool dir_type_is_regular(unsigned char type) { return type == DT_REG; }
static_assert(kDirTypeUnknown == DT_UNKNOWN);

// Visits the root, then works through a stack of folders instead of recursing, so deep trees do
// not use up the call stack. All entries of a folder are visited before any of its subfolders is
// opened, and the subfolder listed last is entered first. Trouble with a single entry or folder
// adds to skipped and the walk goes on; only Stop or a cancel ends it.
WalkResult walk_tree(const std::string& root, const std::function<WalkStep(const WalkItem&)>& visit,
                     const CancelCheck& cancel, WalkDetail detail) {
    WalkResult result;
    auto cancelled = [&] { return cancel && cancel(); };
    if (cancelled()) {
        result.stopped = true;
        return result;
    }
    auto root_meta = stat_path(root, Follow::No);
    if (!root_meta) {
        ++result.skipped;
        return result;
    }
    const std::uint64_t root_dev = root_meta->dev;
    if (root_meta->is_link()) ++result.skipped;
    const WalkStep first = visit(WalkItem{root, *root_meta, false});
    if (first == WalkStep::Stop) {
        result.stopped = true;
        return result;
    }
    if (!root_meta->is_dir() || first == WalkStep::SkipChildren) return result;

    struct Pending {
        std::string path;
        FileIdentity id;
    };
    std::vector<Pending> stack{{root, FileIdentity{root_meta->dev, root_meta->ino}}};
    std::vector<char> buffer;
    std::string child;
    // Used both for a cancel and for a visitor's Stop, so that the check after the reading can
    // tell a deliberate end from a read error.
    const Status stop = cancelled_error();
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        if (cancelled()) {
            result.stopped = true;
            return result;
        }
        int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ++result.skipped;
            continue;
        }
        // Closes the folder on every way out of this round, including continue and return.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        // Between its listing and now a folder may have been swapped for
        // another (a mount root among them): only the one listed is entered.
        auto opened = stat_fd(fd);
        if (!opened || !(FileIdentity{opened->dev, opened->ino} == folder.id)) {
            ++result.skipped;
            continue;
        }
        Status read = for_each_dir_entry(fd, buffer, [&](std::string_view name, unsigned char type) -> Status {
            if (cancelled()) return stop;
            child.assign(folder.path);
            if (child.back() != '/') child.push_back('/');
            child.append(name);
            FileMetadata meta;
            // With less than full detail, statx is spared for entries whose listed type already
            // rules out a folder; their metadata then holds only the file kind in mode. Folders
            // need it for their device and inode.
            if (detail == WalkDetail::Full || type == DT_DIR || type == DT_UNKNOWN) {
                struct statx sx {};
                // Points at the name's tail inside child, which is NUL-terminated: for "/a/bc" and
                // a name of 2 bytes the offset is 5 - 2 = 3.
                if (::statx(fd, child.c_str() + child.size() - name.size(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                            kStatxMask, &sx) != 0) {
                    ++result.skipped;
                    return {};
                }
                meta = from_statx(sx);
            } else {
                meta.mode = mode_of_dir_type(type);
            }
            // The device number alone would miss a bind mount from the same filesystem, so the
            // mount-root flag is checked as well. Such a folder is visited but not entered.
            const bool other_device = meta.is_dir() && (meta.dev != root_dev || meta.is_mount_root());
            if (meta.is_link() || other_device) ++result.skipped;
            const WalkStep step = visit(WalkItem{child, meta, other_device});
            if (step == WalkStep::Stop) return stop;
            if (meta.is_dir() && !other_device && step != WalkStep::SkipChildren) {
                stack.push_back({child, FileIdentity{meta.dev, meta.ino}});
            }
            return {};
        });
        if (!read) {
            if (read.error().is_cancelled()) {
                result.stopped = true;
                return result;
            }
            // A read error partway loses only the rest of this folder; subfolders already stacked
            // are still walked.
            ++result.skipped;
        }
    }
    return result;
}

// Makes missing parents first by calling itself: if only "/a" exists, "/a/b/c" makes "/a/b" and
// then itself. Parents get the same mode, which the umask narrows as usual. An existing folder is
// a success and keeps its mode.
Status make_dirs(const std::string& path, mode_t mode) {
    if (path.empty() || path == "." || path == "/") return {};
    if (has_nul(path)) return error_from_errno(EINVAL);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return error_from_errno(ENOTDIR);
    }
    // Only a missing path can be cured by creating it; other failures, such as a denied search in
    // a parent, are returned at once.
    if (errno != ENOENT) return error_from_errno(errno);
    if (auto parent = path_parent(path); parent && !parent->empty()) {
        if (auto s = make_dirs(std::string(*parent), mode); !s) return s;
    }
    // Another process may make it meanwhile; it must still be a folder.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return error_from_errno(errno);
    if (::stat(path.c_str(), &st) != 0) return error_from_errno(errno);
    if (!S_ISDIR(st.st_mode)) return error_from_errno(ENOTDIR);
    return {};
}

// Goes by the listed type alone, so a link to a folder and an entry of unknown type both give
// false.
bool DirEntry::typed_as_dir() const { return type == DT_DIR; }

}  // namespace varnwick::platform
