#include "platform/safe_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"
#include "platform/temp_files.hpp"

namespace varnwick::platform {
namespace {

// The folder part of a path: "" for a bare name, "/" for a top-level name.
std::string parent_part(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    return std::string(parent);
}

std::string file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct TargetFacts {
    bool exists = false;
    bool is_dir = false;
    bool read_only = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

Result<TargetFacts> target_facts(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return TargetFacts{};
        return error_from_errno(errno, target);
    }
    TargetFacts f;
    f.exists = true;
    f.is_dir = S_ISDIR(st.st_mode);
    // No write bit at all is the read-only mark; a file we may not write
    // counts the same, since a rename would replace it regardless.
    f.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                  ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    return f;
}

// The replacement takes over the mode and owner of the file it replaces.
Status adopt_mode_and_owner(int fd, const TargetFacts& facts) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return error_from_errno(errno);
    if (st.st_uid != facts.uid || st.st_gid != facts.gid) {
        const uid_t uid = st.st_uid != facts.uid ? facts.uid : static_cast<uid_t>(-1);
        const gid_t gid = st.st_gid != facts.gid ? facts.gid : static_cast<gid_t>(-1);
        if (::fchown(fd, uid, gid) != 0) return error_from_errno(errno);
    }
    if (::fchmod(fd, facts.mode) != 0) return error_from_errno(errno);
    return {};
}

Status rename_no_replace(int dir_fd, const std::string& from, const std::string& to) {
    if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return error_from_errno(errno);
    // File systems without the flag: a hard link fails on a taken name.
    if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return error_from_errno(errno);
    ::unlinkat(dir_fd, from.c_str(), 0);
    return {};
}

Error permission_denied() { return Error(ErrorKind::PermissionDenied, msg("permission denied")); }

}  // namespace

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_from_errno(errno);
        }
        if (n == 0) return Error(ErrorKind::WriteZero, msg("failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Error write_through_link_error() {
    return Error(ErrorKind::InvalidInput, msg("Cannot write through a link or junction"));
}

namespace {

// The deepest folder above the target that exists now, links followed: ""
// when none does (a relative path whose first folder is missing).
std::string existing_folder_above(const std::string& target) {
    for (std::string p = parent_part(target); !p.empty(); p = parent_part(p)) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return p;
        if (p == "/") break;
    }
    return {};
}

// Refuses a link at the target itself and at every folder on the way up to
// `existing` (the folders the write creates). Links above that are the
// user's own layout (a linked home or ~/.config) and are not looked at.
Status check_links_below(const std::string& target, const std::string& existing) {
    for (std::string p = target; !p.empty() && p != existing; p = parent_part(p)) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return write_through_link_error();
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return error_from_errno(errno, p);
        }
        if (p == "/") break;
    }
    return {};
}

}  // namespace

Status safe_write_check_target(std::string_view target) {
    const std::string path(target);
    return check_links_below(path, existing_folder_above(path));
}

Status safe_write(std::string_view target_text, const SafeWriteOptions& options, const ContentWriter& write_content) {
    const std::string target(target_text);
    // Folders made from here on must still be real folders at the end.
    const std::string existing = existing_folder_above(target);
    if (Status s = check_links_below(target, existing); !s) return s;

    const std::string name = file_name_of(target);
    if (name.empty() || name == "." || name == "..") {
        return Error(ErrorKind::InvalidInput, msg("invalid input parameter"));
    }
    std::string folder = parent_part(target);
    if (folder.empty()) folder.push_back('.');
    // The folder itself found existing just now needs no making.
    const bool folder_existed = existing == folder;
    if (options.create_folder && !folder_existed) {
        if (Status s = make_dirs(folder); !s) return Error(s.error().kind, msg("{}: {}", Message::outside(folder), s.error().message));
    }

    TargetFacts facts;
    if (options.replace_allowed) {
        auto f = target_facts(target);
        if (!f) return f.error();
        facts = *f;
    }

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return error_from_errno(errno, folder);

    // What writers killed here before left behind goes first.
    sweep_stale_temp_files(dir.get());
    const OwnWriterInFolder writing(dir.get());
    if (options.unnamed_while_written && !facts.exists) {
        // Where the file system cannot make one, a named temporary file below.
        if (auto unnamed = create_unnamed_file_at(dir.get(), options.new_file_mode)) {
            if (Status s = write_content(unnamed->get()); !s) return s;
            if (options.flush && ::fsync(unnamed->get()) != 0) return error_from_errno(errno);
            // Only folders made here need looking at again: the link below
            // fails on any name taken meanwhile, a link's included.
            if (!folder_existed) {
                if (Status s = check_links_below(target, existing); !s) return s;
            }
            // Fails on a name taken meanwhile, as the rename below would.
            if (Status s = link_unnamed_file_at(*unnamed, dir.get(), name); !s) return s;
            if (options.flush) ::fsync(dir.get());
            note_own_change(dir.get());
            return {};
        }
    }
    std::string temp;
    auto created = create_temp_file_at(dir.get(), name, options.new_file_mode, temp);
    if (!created) {
        if (created.error().kind != ErrorKind::AlreadyExists) return std::move(created).take_error();
        return Error(ErrorKind::AlreadyExists, msg("too many temporary files exist at path \"{}\"", folder));
    }
    // Declared after the file, so that a failed write loses its name while
    // still locked and no sweeper ever sees it unheld.
    Fd file = std::move(*created);
    bool keep_temp = false;
    struct Cleanup {
        int dir;
        const std::string& name;
        bool& keep;
        ~Cleanup() {
            if (!keep) ::unlinkat(dir, name.c_str(), 0);
        }
    } cleanup{dir.get(), temp, keep_temp};

    if (Status s = write_content(file.get()); !s) return s;
    if (facts.exists && !facts.is_dir && !facts.read_only) {
        if (Status s = adopt_mode_and_owner(file.get(), facts); !s) return s;
    }
    if (options.flush && ::fsync(file.get()) != 0) return error_from_errno(errno);
    if (Status s = check_links_below(target, existing); !s) return s;

    if (!facts.exists) {
        if (Status s = rename_no_replace(dir.get(), temp, name); !s) return s;
    } else if (facts.is_dir || facts.read_only) {
        return permission_denied();
    } else if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
        return error_from_errno(errno);
    }
    keep_temp = true;
    // The rename is durable only once the folder itself is on disk; the new
    // content is in place either way, so a failure here is not reported.
    // Content that was not flushed would not survive a crash anyway, so
    // writers that skip the flush (a transfer of many small files) skip this
    // wait too.
    if (options.flush) ::fsync(dir.get());
    note_own_change(dir.get());
    return {};
}

Status safe_write_bytes(std::string_view target, const SafeWriteOptions& options, std::string_view bytes) {
    return safe_write(target, options, [bytes](int fd) { return write_all(fd, bytes); });
}

Status safe_write_settings(std::string_view target, std::string_view text) {
    return safe_write_bytes(target, SafeWriteOptions::settings(), text);
}

}  // namespace varnwick::platform
