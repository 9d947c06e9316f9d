#pragma once
// Reading the local file system: metadata, identity, folder enumeration and
// a tree walk. Paths are raw bytes (std::string holding whatever the kernel
// gives back), so names that are not valid UTF-8 still open. Nothing here
// changes the file system.
#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/result.hpp"

namespace varnwick::platform {

struct TimeSpec {
    std::int64_t sec = 0;
    std::uint32_t nsec = 0;
    auto operator<=>(const TimeSpec&) const = default;
};

// What statx reports about one item, read without following a link unless
// the caller asked for the target.
struct FileMetadata {
    std::uint32_t mode = 0;  // type and permission bits as in st_mode
    std::uint64_t size = 0;
    std::uint64_t blocks = 0;  // 512-byte blocks in use
    std::uint64_t dev = 0;     // makedev(major, minor) of the holding file system
    std::uint64_t ino = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    TimeSpec modified;
    TimeSpec accessed;
    TimeSpec changed;  // the inode's change time: any write, rename or new mode moves it
    std::optional<TimeSpec> created;    // absent when the file system keeps none
    std::uint64_t attributes = 0;       // STATX_ATTR_* bits that are set
    std::uint64_t attributes_mask = 0;  // STATX_ATTR_* bits the file system reports

    bool is_dir() const;
    bool is_link() const;
    bool is_regular() const;
    // The root of a mount: another file system, or a bind mount of the same one.
    bool is_mount_root() const;
    // The current user may not write the item (permission bits only).
    bool read_only_for_user() const;
};

// Identity of a file: two paths name the same file when both match.
struct FileIdentity {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The item's own metadata as attribute bits and file times: R when the user
// may not write it, D, L for a symbolic link, S for an immutable item, C and
// E where the file system reports compression and encryption, A for a file
// on a file system that keeps the no-dump flag and does not have it set.
ItemMetadata item_metadata(const FileMetadata& m);

enum class Follow : bool { No = false, Yes = true };

// Asked now and then by long reads; true means stop. Empty: never stop.
using CancelCheck = std::function<bool()>;

Result<FileMetadata> stat_path(const std::string& path, Follow follow = Follow::No);
// Relative to an open folder; one system call.
Result<FileMetadata> stat_at(int dir_fd, const char* name, Follow follow = Follow::No);
// The metadata of an open file or folder.
Result<FileMetadata> stat_fd(int fd);
Result<FileIdentity> file_identity(const std::string& path, Follow follow = Follow::Yes);
// The path exists and is a folder (links followed).
bool is_directory(const std::string& path);

// "/a/b" + "c" = "/a/b/c"; "/" + "c" = "/c".
std::string join_path(std::string_view folder, std::string_view name);
// Last component ("" for "/"); trailing slashes ignored.
std::string_view last_component(std::string_view path);

// An open folder read entry by entry with getdents64. Move-only; closes itself.
class DirReader {
public:
    struct Item {
        std::string_view name;   // valid until the next call of next()
        unsigned char type = 0;  // DT_* from the kernel, DT_UNKNOWN when it does not say
    };

    static Result<DirReader> open(const std::string& path);
    DirReader(DirReader&& o) noexcept;
    DirReader& operator=(DirReader&& o) noexcept;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    ~DirReader();

    // The next entry other than "." and "..": true with `item` filled, false at
    // the end, or the error that broke the enumeration off.
    Result<bool> next(Item& item);
    int fd() const { return fd_; }

private:
    DirReader() = default;
    int fd_ = -1;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// Calls `each` with the name and DT_* type of every entry of an open folder
// other than "." and "..", from where its read position is; `buffer` is
// reused between calls. An error of `each` stops the reading and is
// returned; so is a failed read, after the entries read before it.
using DirEntryVisit = std::function<Status(std::string_view name, unsigned char type)>;
Status for_each_dir_entry(int dir_fd, std::vector<char>& buffer, const DirEntryVisit& each);

// Every entry of an open folder with the type the folder gives it.
struct DirChild {
    std::string name;
    unsigned char type = 0;  // DT_*, kDirTypeUnknown when the folder does not say
};
Result<std::vector<DirChild>> read_dir_children(int dir_fd);

// The file type bits (as in st_mode) that a DT_* type stands for; 0 for DT_UNKNOWN.
std::uint32_t mode_of_dir_type(unsigned char type);
// The folder gives no type for the entry.
inline constexpr unsigned char kDirTypeUnknown = 0;
// The folder says the entry is something, and not a folder.
bool dir_type_is_other_than_folder(unsigned char type);
// The folder says the entry is a regular file.
bool dir_type_is_regular(unsigned char type);

// One listed item: raw name and its own metadata (one statx per entry). When
// the metadata cannot be read (a folder without search permission) `meta` is
// absent and `type` still tells folders from files where the kernel says.
struct DirEntry {
    std::string name;
    unsigned char type = 0;  // as the folder reports it (d_type)
    std::optional<FileMetadata> meta;
    // The folder says this entry is a folder (no metadata needed).
    bool typed_as_dir() const;
};

// The EntryInfo of a local item from its own metadata; a symbolic link is
// read again through `path` following it.
EntryInfo local_entry_info(std::string_view name, const std::string& path, const FileMetadata& own);

// Lists a folder. `cancel` is looked at before the first entry and before
// every 256th one; a set flag gives an error of the interrupted kind. An
// error after the enumeration started ends it quietly with what was read.
Result<std::vector<DirEntry>> list_dir(const std::string& path, const CancelCheck& cancel = {});

// The same listing handed over item by item: the names are read first and
// kept packed, `count` learns how many there are, then each one is looked up
// and passed to `each`. A large folder so never holds a list of all its
// items beside the caller's own, and the caller can size its list once.
Status list_dir_each(const std::string& path, const CancelCheck& cancel, const std::function<void(std::size_t)>& count,
                     const std::function<void(DirEntry&&)>& each);

// Asks the kernel to back a large block with huge pages where it can: filling
// a list of a million entries then costs hundreds of page faults, not tens of
// thousands. A hint only; nothing happens where it is not supported.
void advise_huge_pages(void* data, std::size_t bytes);

// Opens the folder for enumeration and closes it again: 0, or the errno.
int check_dir(const std::string& path);

// Creates the folder and every missing parent with `mode` (less the umask);
// an existing folder is fine.
Status make_dirs(const std::string& path, mode_t mode = 0777);

// A depth-first walk with an explicit stack. It never follows links and never
// enters a folder that is the root of another mount (another file system or a
// bind mount of the same one); it shows such items to the visitor (flagged)
// but does not enter them, and counts them as skipped together with items
// whose metadata or folder cannot be read. Each folder is opened once and its
// items are read relative to it; a folder that is no longer the one that was
// listed when its turn comes is skipped.
struct WalkItem {
    const std::string& path;
    const FileMetadata& meta;
    bool other_device;  // a folder where another mount begins: not entered
};
enum class WalkStep { Continue, SkipChildren, Stop };
struct WalkResult {
    std::uint64_t skipped = 0;
    bool stopped = false;  // by the visitor or by `cancel`
};
// What the visitor needs of items other than folders: all their metadata, or
// only their type where the folder tells it (then `meta` holds the type bits
// alone), which spares a look-up per file.
enum class WalkDetail { Full, TypeOnly };
WalkResult walk_tree(const std::string& root, const std::function<WalkStep(const WalkItem&)>& visit,
                     const CancelCheck& cancel = {}, WalkDetail detail = WalkDetail::Full);

}  // namespace varnwick::platform
