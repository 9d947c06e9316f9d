/*
 * Creates folders and files below an open folder by walking the relative path one component at a
 * time with descriptor-based calls. The walk ends at the parent folder plus the last name, and the
 * public methods then create, look up or write that name there. A write fills a temporary file in
 * the same folder and commits it by rename or link, so the target name never shows half-written
 * content. Until the commit succeeds, each early return removes the temporary name.
 */
#include "platform/anchored_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"
#include "platform/temp_files.hpp"

namespace varnwick::platform {
namespace {

// Keeps empty parts so that the caller can refuse them: "a/" gives "a" and "", and an empty path
// gives one empty part. The result therefore always has a last element.
std::vector<std::string_view> components(std::string_view relative) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool valid_component(std::string_view c) { return !c.empty() && c != "." && c != ".."; }

Error invalid_path() { return error_from_errno(EINVAL); }

// The folder `name` inside `dir`, created first when `create` is set.
Result<Fd> step_into(int dir, const std::string& name, bool create) {
    // The second round opens the folder that the first one created. EEXIST from mkdirat is
    // accepted because another writer may have made the name in between, and the new open then
    // decides whether it is a real folder.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) return Fd(fd);
        const int err = errno;
        if (err == ENOENT && create && attempt == 0) {
            if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return error_from_errno(errno, name);
            continue;
        }
        // Opening a link with these flags can fail with either code, and ENOTDIR also comes from a
        // plain file, so the name itself is looked at to tell the two apart.
        if (err == ELOOP || err == ENOTDIR) {
            struct stat st {};
            if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return write_through_link_error();
            }
        }
        return error_from_errno(err, name);
    }
    return error_from_errno(ENOENT, name);
}

struct Place {
    Fd folder;
    std::string name;
};

// The open folder holding the last component, and that component.
Result<Place> walk_to_parent(int anchor, std::string_view relative, bool create) {
    auto parts = components(relative);
    // All parts are checked before the walk starts, so a bad path creates no folders.
    for (auto p : parts) {
        if (!valid_component(p)) return invalid_path();
    }
    // A duplicate, so that the walk can replace and close its current folder while the anchor
    // stays open.
    Fd current(::dup(anchor));
    if (!current.valid()) return error_from_errno(errno);
    // Stops before the last part: "a/b/c.txt" steps into a and b and returns the folder b with the
    // name c.txt. A single part stays in the anchor itself.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto next = step_into(current.get(), std::string(parts[i]), create);
        if (!next) return std::move(next).take_error();
        current = std::move(*next);
    }
    return Place{std::move(current), std::string(parts.back())};
}

Status commit_new(int dir, const std::string& temp, const std::string& name) {
    // The kernel refuses an existing name in the same step as the rename, so a file created after
    // the caller's look is not overwritten.
    if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return error_from_errno(errno, name);
    // Where that flag is not supported, a hard link gives the same refusal, since it fails on an
    // existing name. The temporary name is dropped afterwards.
    if (::linkat(dir, temp.c_str(), dir, name.c_str(), 0) != 0) return error_from_errno(errno, name);
    ::unlinkat(dir, temp.c_str(), 0);
    return {};
}

Status commit_replacing(int dir, int fd, const std::string& temp, const std::string& name, const struct stat& old) {
    // Tested explicitly because a rename needs write access to the folder, not to the file it
    // replaces. The mode bits are tested as well, so a 0444 file is refused even for root, whose
    // access check would pass.
    const bool read_only = (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                           ::faccessat(dir, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0;
    if (S_ISLNK(old.st_mode) || S_ISDIR(old.st_mode) || read_only) return error_from_errno(EACCES, name);
    // The replacement keeps the old file's mode and owner; an owner that
    // cannot be kept fails the write rather than changing silently.
    struct stat now {};
    if (::fstat(fd, &now) != 0) return error_from_errno(errno, name);
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        return error_from_errno(errno, name);
    }
    // Comes after the owner change, which can clear the set-user and set-group bits. The mask
    // drops the file type and keeps those bits: 0104755 becomes 04755.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return error_from_errno(errno, name);
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) return error_from_errno(errno, name);
    return {};
}

}  // namespace

// The descriptor stays on this folder even if its path is renamed later.
Result<AnchoredFolder> AnchoredFolder::open(const std::string& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return error_from_errno(errno, folder);
    return AnchoredFolder(std::move(fd), folder);
}

Status AnchoredFolder::make_folders(std::string_view relative) const {
    auto place = walk_to_parent(fd_.get(), relative, true);
    if (!place) return std::move(place).take_error();
    // An existing folder is simply opened, which makes repeated calls succeed. Parents created
    // before a failure stay.
    auto last = step_into(place->folder.get(), place->name, true);
    if (!last) return std::move(last).take_error();
    return {};
}

Result<bool> AnchoredFolder::exists(std::string_view relative) const {
    auto place = walk_to_parent(fd_.get(), relative, false);
    if (!place) {
        // A missing parent means that the name cannot exist, so this is an answer and not an
        // error.
        if (place.error().kind == ErrorKind::NotFound) return false;
        return std::move(place).take_error();
    }
    struct stat st {};
    if (::fstatat(place->folder.get(), place->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    return error_from_errno(errno, place->name);
}

Status AnchoredFolder::write_file(std::string_view relative, const AnchoredWriteOptions& options,
                                  const std::function<Status(int fd)>& content) const {
    auto place = walk_to_parent(fd_.get(), relative, true);
    if (!place) return std::move(place).take_error();
    const int dir = place->folder.get();
    // What writers killed here before left behind goes first; writers of
    // ours busy in the same folder (an extraction's) leave each other's
    // files alone and do not list the folder again for every file.
    sweep_stale_temp_files(dir);
    const OwnWriterInFolder writing(dir);
    std::string temp;
    auto created = create_temp_file_at(dir, place->name, 0666, temp);
    if (!created) return Error(created.error().kind, msg("{}: {}", Message::outside(place->name), created.error().message));
    // Declared after the file, so that a failed write loses its name while
    // still locked and no sweeper ever sees it unheld.
    Fd file = std::move(*created);
    bool committed = false;
    struct Cleanup {
        int dir;
        const std::string& name;
        const bool& committed;
        ~Cleanup() {
            if (!committed) ::unlinkat(dir, name.c_str(), 0);
        }
    } cleanup{dir, temp, committed};

    if (Status s = content(file.get()); !s) return s;
    // Set after the content, because writing would change the modification time again. UTIME_OMIT
    // leaves the access time as it is.
    if (options.modified) {
        const struct timespec times[2] = {
            {0, UTIME_OMIT}, {static_cast<time_t>(options.modified->sec), static_cast<long>(options.modified->nsec)}};
        (void)::futimens(file.get(), times);  // a file system without times keeps the file
    }
    if (options.before_commit) {
        if (Status s = options.before_commit(); !s) return s;
    }
    struct stat old {};
    // Looked at only now, after the content and the last callback, so the choice between a new
    // name and a replacement rests on the latest state.
    if (::fstatat(dir, place->name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return error_from_errno(errno, place->name);
        if (Status s = commit_new(dir, temp, place->name); !s) return s;
    } else if (!options.replace_allowed) {
        return error_from_errno(EEXIST, place->name);
    } else if (Status s = commit_replacing(dir, file.get(), temp, place->name, old); !s) {
        return s;
    }
    // From here the temporary name is gone or given up, and the cleanup must not touch it.
    committed = true;
    note_own_change(dir);
    return {};
}

}  // namespace varnwick::platform
