#pragma once
// The mutating half of the local file API: creating, removing and renaming
// names, copying file content, syncing and extended attributes. Every rename
// that must not replace goes through rename_noreplace. Reading folders for
// display belongs to local_fs; the small fd-relative helpers here exist for
// the operations that must not be fooled by a name changing under them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"  // write_all

namespace varnwick::platform {

// The identity of what a metadata read found.
inline FileIdentity identity_of(const FileMetadata& m) { return FileIdentity{m.dev, m.ino}; }

// True when something (a dangling link included) has this name.
bool name_exists(const std::string& path);
// Like name_exists, but "cannot tell" (a folder on the way that may not be
// searched) counts as existing.
bool name_may_exist(const std::string& path);

// The path with every link and "."/".." resolved (the path must exist).
Result<std::string> real_path(const std::string& path);

// The name cut to at most `max_bytes` without splitting a UTF-8 character.
std::string shorten_name(std::string_view name, std::size_t max_bytes);

// The path made absolute against the current folder, "." and ".." folded
// lexically; links are not resolved.
Result<std::string> absolute_path(const std::string& path);

// Parent folder by "/" only ("/" and a lone name have none).
std::string parent_of(const std::string& path);

Status make_dir(const std::string& path);
Status remove_file(const std::string& path);
// Removes an empty folder.
Status remove_dir(const std::string& path);
// A new folder, mode 0700, named `prefix` followed by six letters or digits
// (names that are taken are tried again); its path.
Result<std::string> make_temp_dir(const std::string& prefix);
// The first bytes (at most `max`) of a regular file; a link, FIFO or device
// gives an error rather than being followed or waited on.
Result<std::string> read_file_head(const std::string& path, std::size_t max);

// Renames without ever replacing: an existing target gives AlreadyExists.
// Where the file system lacks the no-replace rename, a file is hard-linked
// to the new name and the old name removed.
Status rename_noreplace(const std::string& from, const std::string& to);
// Replacing rename, for a target the caller decided to replace.
Status rename_replace(const std::string& from, const std::string& to);

// A new link at `new_path` with the same target text as the link at `link_path`.
Status symlink_copy(const std::string& link_path, const std::string& new_path);

Status fsync_dir(const std::string& path);

// Whether the current user may remove the name from its folder: write and
// search permission on the folder, and the sticky bit's owner rule.
bool may_unlink(const std::string& path);

// This process's id, for temporary names that must not clash between programs.
std::uint64_t current_process_id();

// An open file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    Status close();

private:
    int fd_ = -1;
};

// Opens a regular file for reading without hanging on a FIFO or device and,
// unless asked to, without following a link; `expected` guards against a
// swapped name.
Result<Fd> open_regular_for_read(const std::string& path, const std::optional<FileIdentity>& expected,
                                 Follow follow = Follow::No);
// A regular file in an open folder opened for reading, with the metadata of
// what was opened: a link is not followed and a FIFO or device not waited on
// (either gives an error, as does anything else that is not a regular file).
struct OpenedFile {
    Fd fd;
    FileMetadata meta;
};
Result<OpenedFile> open_regular_at(int dirfd, const std::string& name);
// Opens a folder without following a link.
Result<Fd> open_dir_nofollow(int dirfd, const std::string& name);
// Opens a folder by path without following a link in its last component.
Result<Fd> open_dir_nofollow(const std::string& path);
// Opens a folder by path, following links on the way.
Result<Fd> open_dir(const std::string& path);
// Opens the folder that holds an open folder (its ".."), which must be the
// folder `expected`: a tree moved meanwhile gives an error.
Result<Fd> open_parent_dir(int dirfd, const FileIdentity& expected);
// Removes a name in an open folder: a folder when `dir`, else any other entry.
Status unlink_at(int dirfd, const std::string& name, bool dir);
// Sets the mode bits of a name in an open folder, never following a link.
Status set_mode_at(int dirfd, const std::string& name, std::uint32_t mode);
// The names in an open folder ("." and ".." left out).
Result<std::vector<std::string>> dir_names(int dirfd);

// A new file in `folder` without a name: whatever happens to this process,
// nothing of it is left behind until link_unnamed_file gives it a name. Fails
// (unsupported kind) where the file system cannot make such files.
Result<Fd> create_unnamed_file(const std::string& folder, std::uint32_t mode);
// The same in an open folder.
Result<Fd> create_unnamed_file_at(int dirfd, std::uint32_t mode);
// Gives an unnamed file its name; a name that is taken is never replaced
// (already-exists kind).
Status link_unnamed_file(const Fd& file, const std::string& path);
Status link_unnamed_file_at(const Fd& file, int dirfd, const std::string& name);

// Called between pieces of a content copy; an error stops the copy.
using PieceHook = std::function<Status(std::uint64_t bytes_done_in_piece)>;

// Copies the whole content of `in` to `out` (both at offset 0), `piece` bytes
// at a time. `before` runs before every piece (a cancel check), `after` with
// the bytes of each piece (progress). Holes of a sparse source stay holes.
// The copy is a failure when a read fails or the source ends before the size
// it had when the copy began. A source whose size the system gives as 0 (the
// files of /proc) is read to its end in pieces of 1 MiB.
Status copy_content(int in, int out, std::uint64_t piece, const PieceHook& before, const PieceHook& after);
// The same for a source whose metadata the caller has just read from `in`.
Status copy_content(int in, int out, const FileMetadata& in_meta, std::uint64_t piece, const PieceHook& before,
                    const PieceHook& after);

// Flushes a file's content to disk.
Status sync_file(int fd);

// Mode bits, owner and times for a copied or replacing file.
Status set_mode(int fd, std::uint32_t mode);
Status set_path_mode(const std::string& path, std::uint32_t mode);
void try_set_owner(int fd, std::uint32_t uid, std::uint32_t gid);
Status set_times(int fd, const TimeSpec& accessed, const TimeSpec& modified);

// A new file that did not exist before (mode bits less the umask).
Result<Fd> create_new_file(const std::string& path, std::uint32_t mode);

// Reads a whole regular file. FIFOs and devices are refused rather than
// waited on; a file larger than `max_bytes` fails with the file-too-large
// kind before its content is read.
Result<std::string> read_regular_file(const std::string& path, std::uint64_t max_bytes, Follow follow = Follow::Yes);

// Extended attributes on an open file and by path (never following a link).
Status set_xattr(int fd, const std::string& name, std::string_view value);
// Copies every "user." attribute of `from` to `to`. A target file system that
// keeps no such attributes is not an error.
Status copy_user_xattrs(int from, int to);
// The attribute's bytes, nothing when the file has no such attribute.
Result<std::optional<std::string>> get_xattr(const std::string& path, const std::string& name);

}  // namespace varnwick::platform
