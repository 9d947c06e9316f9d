#include "infra/search/search_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "domain/remote.hpp"
#include "domain/search_filters.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/zip_directory.hpp"
#include "infra/archive/zip_member_stream.hpp"
#include "infra/container_split.hpp"
#include "infra/xfer/xfer_endpoint.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/mounts.hpp"
#include "platform/random_read.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kChunk = kContentChunk;
constexpr auto kReportEvery = std::chrono::milliseconds(60);

// Kernel and pseudo file systems: their files are not user data, some never
// end (/proc/kcore) and reading others has side effects.
bool is_pseudo_fs_type(std::string_view type) {
    static const std::set<std::string_view> kTypes = {
        "proc",   "sysfs",    "cgroup",  "cgroup2",   "devtmpfs",    "devpts", "debugfs", "tracefs", "securityfs",
        "bpf",    "pstore",   "configfs", "fusectl", "mqueue",      "hugetlbfs", "binfmt_misc", "efivarfs", "autofs"};
    return kTypes.contains(type);
}

bool is_pseudo_fs_magic(long type) {
    switch (type) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case HUGETLBFS_MAGIC:
        case BINFMTFS_MAGIC:
        case AUTOFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

std::vector<platform::MountInfo> read_mounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return platform::parse_mountinfo(text.str());
}

bool is_local_path(const std::string& path) { return !path.empty() && path.front() == '/'; }

bool ends_with_zip(std::string_view name) {
    return name.size() >= 4 && ascii_equal_ignore_case(name.substr(name.size() - 4), ".zip");
}

struct WalkEntry {
    std::string name;  // shown text, for the filters
    std::string path;  // raw bytes, how the item is reached
    std::string leaf;  // raw name inside its local folder, for look-ups relative to it
    std::uint64_t size = 0;
    OptFileTime modified;
    bool is_dir = false;
    bool via_link = false;
    bool hidden = false;
    bool enter = true;  // false for a mount that is walked elsewhere or holds no user files
    // Size and date are read only once a file passed the name filters: most
    // files of a name search never need them.
    bool meta_known = true;
};

// A folder's items, listed through the file services.
struct Listing {
    std::vector<WalkEntry> items;
    // A folder inside an archive or disk image on this machine.
    bool in_container = false;
};

FileTime file_time_of(const platform::TimeSpec& t) { return file_time_from_unix(t.sec, t.nsec); }

// Reads a whole stream (a remote file) in 1 MiB steps, or a local
// descriptor, through one interface.
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    virtual Result<std::size_t> read(char* out, std::size_t length) = 0;
};

class FdSource final : public ChunkSource {
public:
    explicit FdSource(platform::Fd fd) : fd_(std::move(fd)) {}
    Result<std::size_t> read(char* out, std::size_t length) override {
        return platform::read_some(fd_.get(), {reinterpret_cast<std::uint8_t*>(out), length});
    }

private:
    platform::Fd fd_;
};

class RemoteSource final : public ChunkSource {
public:
    explicit RemoteSource(RemoteReaderPtr reader) : reader_(std::move(reader)) {}
    Result<std::size_t> read(char* out, std::size_t length) override { return reader_->read(out, length); }

private:
    RemoteReaderPtr reader_;
};

// A member of an archive searched as a root (ZIP, 7z, RAR, tar.gz). The
// listing is kept: a library-read archive's reader lives in it.
class ArchiveMemberSource final : public ChunkSource {
public:
    ArchiveMemberSource(std::unique_ptr<ArchiveListing> listing, MemberReader reader)
        : listing_(std::move(listing)), reader_(std::move(reader)) {}
    Result<std::size_t> read(char* out, std::size_t length) override {
        return reader_.read({reinterpret_cast<std::uint8_t*>(out), length});
    }

private:
    std::unique_ptr<ArchiveListing> listing_;
    MemberReader reader_;
};

struct OpenedSource {
    std::unique_ptr<ChunkSource> source;
    // The size the open file had: reading stops there instead of asking once
    // more for an end every small file would otherwise cost. 0: read to the end
    // (unknown, or a file that reports no size).
    std::uint64_t known_size = 0;
    bool not_regular = false;
    // An archive member proves its data only at its end (CRC-32, stated
    // size): a match is reported once the rest has been read and checked, so
    // a damaged member counts as unreadable instead of a hit.
    bool verify_to_end = false;
};

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Only regular files are read: the type is checked on the open descriptor,
// never by name, and the open itself cannot block on a FIFO. `st` receives
// what the descriptor says of the file.
OpenedSource adopt_regular(platform::Fd fd, struct stat& st) {
    OpenedSource out;
    if (::fstat(fd.get(), &st) != 0) return out;
    if (!S_ISREG(st.st_mode)) {
        out.not_regular = true;
        return out;
    }
    out.source = std::make_unique<FdSource>(std::move(fd));
    out.known_size = static_cast<std::uint64_t>(st.st_size);
    return out;
}

// A file member of an archive on this machine, by its path through the
// archive; nothing when the path leads elsewhere (a disk image).
std::optional<OpenedSource> open_archive_member(const std::string& path, const CancelFlag& cancel) {
    if (archive_path_in_d64_member(path)) return std::nullopt;
    const ClassifiedPlace place = place_on_disk(path);
    if (!place.inside_container() || place.member.empty() || place.container_kind == nullptr ||
        place.container_kind->disk_image)
        return std::nullopt;
    OpenedSource out;
    auto listing = archive_list_members(place.container, cancel);
    if (!listing) return out;
    auto owned = std::make_unique<ArchiveListing>(std::move(*listing));
    const auto& members = owned->list();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& inner = (*owned->paths)[i];
        if (members[i].is_dir || !inner || *inner != place.member) continue;
        auto reader = archive_open_member(*owned, i, [&cancel]() -> Status {
            if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
            return {};
        });
        if (!reader) return out;
        out.source = std::make_unique<ArchiveMemberSource>(std::move(owned), std::move(*reader));
        out.verify_to_end = true;
        return out;
    }
    return out;
}

OpenedSource open_source(const std::string& path, const CancelFlag& cancel) {
    OpenedSource out;
    if (is_local_path(path)) {
        platform::Fd fd(::open(path.c_str(), kReadFlags));
        if (fd.valid()) {
            struct stat st {};
            return adopt_regular(std::move(fd), st);
        }
        if (errno != ENOTDIR) return out;
        if (auto member = open_archive_member(path, cancel)) return std::move(*member);
        // A member of a disk image: through the transfer layer.
    }
    auto endpoint = xfer_endpoint_for_path(path);
    if (!endpoint) return out;
    auto reader = xfer_open_reader(*endpoint);
    if (reader) out.source = std::make_unique<RemoteSource>(std::move(*reader));
    return out;
}

// Fills `out` with up to `want` bytes, reading until the file ends.
Result<std::size_t> read_full(ChunkSource& source, char* out, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        auto n = source.read(out + got, want - got);
        if (!n) return n.error();
        if (*n == 0) break;
        got += *n;
    }
    return got;
}

ContentOutcome search_opened_contents(OpenedSource opened, const ContentMatcher& matcher, const CancelFlag& cancel,
                                      ContentBuffer& buffer) {
    using K = ContentOutcome::Kind;
    if (opened.not_regular) return {K::NotRegular, {}};
    if (!opened.source) return {K::ReadError, {}};
    char* bytes = buffer.data();
    std::size_t filled = 0;
    std::size_t from = 0;  // bytes before it only tell what precedes
    std::uint64_t total = 0;
    constexpr std::size_t kKept = kContentOverlap + kContentContext;
    for (;;) {
        if (cancel.is_cancelled()) return {K::Cancelled, {}};
        if (filled > kKept) {
            std::memmove(bytes, bytes + filled - kKept, kKept);
            filled = kKept;
            from = kContentContext;
        }
        std::size_t want = kContentChunk;
        if (opened.known_size > total) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, opened.known_size - total));
        auto n = read_full(*opened.source, bytes + filled, want);
        if (!n) return {K::ReadError, {}};
        filled += *n;
        total += *n;
        const bool at_end = *n < want || (opened.known_size != 0 && total >= opened.known_size);
        // Short of the end, a match must end a character before the block
        // does: what follows decides a word's or a line's end.
        const std::size_t to = at_end ? filled : filled - std::min(filled, kContentContext);
        const std::string_view view(bytes, filled);
        if (auto m = matcher.find(view, from, to)) {
            ContentOutcome match{K::Match, search_snippet(view, m->begin, m->end)};
            if (!opened.verify_to_end) return match;
            for (;;) {
                if (cancel.is_cancelled()) return {K::Cancelled, {}};
                auto rest = read_full(*opened.source, bytes, kChunk);
                if (!rest) return {K::ReadError, {}};
                if (*rest == 0) return match;
            }
        }
        if (at_end) return {K::NoMatch, {}};
    }
}

// A member's bytes as a chunk source: read through a listing its caller
// keeps for a batch of members (MemberReader), or, for ZIP, through a stream
// of its own that reads the archive at its own offsets, so that several
// members read one archive side by side (ZipMemberStream).
template <class Reader>
class MemberSource final : public ChunkSource {
public:
    explicit MemberSource(Reader reader) : reader_(std::move(reader)) {}
    Result<std::size_t> read(char* out, std::size_t length) override {
        return reader_.read({reinterpret_cast<std::uint8_t*>(out), length});
    }

private:
    Reader reader_;
};

// One folder of a walk, filled by one task: the hits of its own items in
// name order, then its subfolders in name order. The hits leave in that
// order (depth first, pre-order) however the tasks ran.
struct FolderNode {
    FolderNode(std::string p, std::uint64_t d, bool ps, bool lu = true)
        : path(std::move(p)), depth(d), pseudo(ps), looked_up(lu) {}
    std::string path;
    std::uint64_t depth;
    bool pseudo;  // on a kernel file system: searched by name, never read
    // Known to be a folder to walk; otherwise it is looked up first (it may
    // be gone, or a mount that is not walked).
    bool looked_up;
    std::vector<SearchHit> hits;
    std::vector<std::unique_ptr<FolderNode>> children;
    std::atomic<bool> done{false};
};

// A hit of one folder's items, dropped again when its contents decide against it.
struct Slot {
    SearchHit hit;
    bool keep = true;
};

// A file whose contents decide its slot.
struct ContentJob {
    std::size_t slot;
    std::string_view leaf;  // its name in the listed folder
    bool fill_metadata;     // size and date come from the open descriptor
};

constexpr std::size_t kUnstarted = std::numeric_limits<std::size_t>::max();

class Walker {
public:
    Walker(SearchWalkInput input, Sender<SearchEvent> events, const CancelFlag& cancel,
           const RepaintNotifier& repaint)
        : in_(std::move(input)), events_(std::move(events)), cancel_(cancel), repaint_(repaint),
          last_report_(std::chrono::steady_clock::now()) {
        for (const auto& m : read_mounts()) mount_types_[m.mount_point] = m.fs_type;
        for (const auto& root : in_.request.roots) {
            if (!is_local_path(root)) continue;
            if (auto id = platform::file_identity(root)) root_ids_.push_back(*id);
        }
    }

    void run() {
        for (const auto& root : in_.request.roots) {
            if (cancel_.is_cancelled()) break;
            walk_root(root);
        }
        {
            const std::lock_guard lock(emit_mutex_);
            report_locked(true);
        }
        events_.send(SearchDone{unreadable_.load()});
        repaint_();
    }

private:
    const SearchRequest& req() const { return in_.request; }
    bool cancelled() const { return cancel_.is_cancelled(); }
    void count_unreadable() {
        if (!cancelled()) ++unreadable_;
    }

    // Folders are walked by tasks side by side; this thread takes part until
    // every task of the root has ended.
    void walk_root(const std::string& root) {
        FolderNode top(root, 0, is_pseudo_root(root));
        {
            const std::lock_guard lock(emit_mutex_);
            cursor_.assign(1, {&top, kUnstarted});
        }
        arena_.execute([&] {
            tasks_.run([this, &top] { visit_folder(top); });
            tasks_.wait();
        });
        const std::lock_guard lock(emit_mutex_);
        advance_locked();
    }

    // A root on a kernel file system (/proc, /sys): its files are not user
    // data, some never end (/proc/PID/pagemap) and reading others has side
    // effects, though they call themselves regular files.
    bool is_pseudo_root(const std::string& root) const {
        if (!is_local_path(root)) return false;
        struct statfs fs {};
        return ::statfs(root.c_str(), &fs) == 0 && is_pseudo_fs_magic(static_cast<long>(fs.f_type));
    }

    void visit_folder(FolderNode& node) {
        if (!cancelled() && (node.looked_up || still_to_walk(node.path))) {
            ++folders_scanned_;
            set_current_folder(node.path);
            bool through_services = !is_local_path(node.path);
            if (!through_services) {
                auto dir = platform::DirReader::open(node.path);
                if (dir) {
                    walk_local(node, dir->fd());
                } else if (dir.error().kind == ErrorKind::NotADirectory && in_.services.provider) {
                    through_services = true;  // a folder inside an archive or disk image
                } else if (dir.error().kind != ErrorKind::NotFound) {
                    count_unreadable();
                }
            }
            if (through_services) {
                if (auto listing = list(node.path)) {
                    walk_serial(node, std::move(*listing));
                } else {
                    count_unreadable();
                }
            }
        }
        // The last touch of the node: from here on the emitter may take it.
        node.done.store(true, std::memory_order_release);
        request_emit();
    }

    // A subfolder that its parent knew by its type alone: walked unless it
    // has gone meanwhile or is a mount that is not walked, as a subfolder
    // looked up in the listing would be.
    bool still_to_walk(const std::string& path) const {
        auto meta = platform::stat_path(path, platform::Follow::No);
        if (!meta || !meta->is_dir()) return false;
        return !meta->is_mount_root() || enter_mount(path);
    }

    // A folder on this machine: its items in one pass, the contents of its
    // files side by side, its subfolders as tasks of their own.
    void walk_local(FolderNode& node, int dir_fd) {
        std::uint64_t files = 0;
        auto listed = local_items(node.path, dir_fd, files);
        if (!listed) {
            count_unreadable();  // cancelled: counts nothing
            return;
        }
        std::vector<WalkEntry>& items = *listed;
        std::vector<Slot> slots;
        std::vector<ContentJob> jobs;
        std::vector<std::pair<std::string, bool>> subfolders;  // path, looked up
        std::size_t seen = 0;
        for (auto& item : items) {
            if (cancelled()) break;
            if (item.is_dir) {
                if (excluded_folder(item)) continue;
                if (auto hit = folder_hit(item)) slots.push_back({std::move(*hit)});
                if (enters(item, node.depth)) subfolders.emplace_back(std::move(item.path), item.meta_known);
            } else if (!local_file(node.path, item, dir_fd, node.pseudo, slots, jobs)) {
                ++files;  // a file read for its contents counts once its reading starts
            }
            if (++seen % 64 == 0) {
                files_checked_ += std::exchange(files, 0);
                maybe_report();
            }
        }
        files_checked_ += files;
        if (!jobs.empty()) read_contents(dir_fd, slots, jobs);
        node.hits.reserve(slots.size());
        for (Slot& s : slots) {
            if (s.keep) node.hits.push_back(std::move(s.hit));
        }
        node.children.reserve(subfolders.size());
        for (auto& [path, looked_up] : subfolders) {
            node.children.push_back(
                std::make_unique<FolderNode>(std::move(path), node.depth + 1, node.pseudo, looked_up));
        }
        // Spawned last first, so that this thread goes on with the first.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            FolderNode* child = it->get();
            tasks_.run([this, child] { visit_folder(*child); });
        }
    }

    // The items of a local folder that the walk looks at further, in name
    // order: hidden ones only when asked for, and of the files that the
    // folder types only those whose names pass or that are searched as
    // archives. `files` counts the files left out by their names: they were
    // checked. Nothing when cancelled.
    std::optional<std::vector<WalkEntry>> local_items(const std::string& folder, int dir_fd, std::uint64_t& files) {
        // One listing buffer per thread: a folder's few entries do not need
        // a fresh one cleared for each.
        thread_local std::vector<char> buffer;
        std::vector<WalkEntry> out;
        std::size_t seen = 0;
        std::string fixed;
        const Status read = platform::for_each_dir_entry(dir_fd, buffer, [&](std::string_view raw, unsigned char type) {
            if (seen++ % 256 == 0) {
                if (cancelled()) return Status(Error(ErrorKind::Interrupted, std::string()));
                files_checked_ += std::exchange(files, 0);
                maybe_report();
            }
            const bool hidden = raw.front() == '.';
            if (hidden && !req().include_hidden) return Status{};
            std::string_view name = raw;
            if (!is_valid_utf8(raw)) {
                fixed = to_valid_utf8(raw);
                name = fixed;
            }
            if (type == DT_DIR && !may_report_folder(name)) {
                // Looked up by its own task, side by side with the others:
                // on a cold disk each look-up waits for a read.
                if (!excluded_folder(name)) {
                    WalkEntry e;
                    e.leaf.assign(raw);
                    e.name.assign(name);
                    e.path = platform::join_path(folder, raw);
                    e.hidden = hidden;
                    e.is_dir = true;
                    e.meta_known = false;
                    out.push_back(std::move(e));
                }
                return Status{};
            }
            if (platform::dir_type_is_other_than_folder(type) && type != DT_LNK) {
                if (!names_pass(name) && !searches_members(name, false)) {
                    ++files;
                    return Status{};
                }
                WalkEntry e;
                e.leaf.assign(raw);
                e.name.assign(name);
                e.hidden = hidden;
                e.meta_known = false;
                out.push_back(std::move(e));
                return Status{};
            }
            if (auto e = looked_up_entry(folder, dir_fd, raw)) out.push_back(std::move(*e));
            return Status{};
        });
        if (!read && cancelled()) return std::nullopt;  // a broken-off enumeration keeps what was read
        sort_by_name(out);
        return out;
    }

    // Folders, links and entries of unknown type are looked up at once: a
    // folder may be a mount, a link is followed, an unknown one may be
    // either. Nothing when the item is gone, is a broken link or cannot be
    // looked up: it is left out.
    std::optional<WalkEntry> looked_up_entry(const std::string& folder, int dir_fd, std::string_view raw) {
        WalkEntry e;
        e.leaf.assign(raw);
        auto own = platform::stat_at(dir_fd, e.leaf.c_str(), platform::Follow::No);
        if (!own) return std::nullopt;
        const platform::FileMetadata* meta = &*own;
        std::optional<platform::FileMetadata> target;
        if (own->is_link()) {
            auto followed = platform::stat_at(dir_fd, e.leaf.c_str(), platform::Follow::Yes);
            if (!followed) return std::nullopt;
            target = *followed;
            meta = &*target;
            e.via_link = true;
        }
        e.name = to_valid_utf8(raw);
        e.hidden = raw.front() == '.';
        e.is_dir = meta->is_dir();
        e.size = e.is_dir ? 0 : meta->size;
        e.modified = file_time_of(meta->modified);
        if (e.is_dir) e.path = platform::join_path(folder, raw);
        if (e.is_dir && !e.via_link && meta->is_mount_root()) e.enter = enter_mount(e.path);
        return e;
    }

    // By lower-case name; items of equal keys keep the folder's order.
    static void sort_by_name(std::vector<WalkEntry>& items) {
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(full_lower(items[i].name), i);
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<WalkEntry> sorted;
        sorted.reserve(items.size());
        for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
        items = std::move(sorted);
    }

    bool excluded_folder(std::string_view name) const {
        return search_name_matches(in_.masks.exclude_folders.get(), name);
    }
    bool excluded_folder(const WalkEntry& item) const { return excluded_folder(item.name); }

    // A folder of this name is reported if its date passes.
    bool may_report_folder(std::string_view name) const {
        return req().scope != SearchScope::Files && !in_.contents &&
               (!in_.masks.include || search_name_matches(in_.masks.include.get(), name)) &&
               req().size_cmp == SizeComparison::None;
    }

    // The hit of a folder item, when it is reported.
    std::optional<SearchHit> folder_hit(const WalkEntry& item) const {
        if (may_report_folder(item.name) && search_date_passes(req(), item.modified)) {
            return SearchHit{item.path, std::nullopt, std::nullopt, 0, item.modified, true};
        }
        return std::nullopt;
    }

    bool enters(const WalkEntry& item, std::uint64_t depth) const {
        const bool too_deep = req().max_depth && depth >= *req().max_depth;
        return !item.via_link && item.enter && !too_deep;
    }

    bool names_pass(std::string_view name) const {
        return req().scope != SearchScope::Folders &&
               (!in_.masks.include || search_name_matches(in_.masks.include.get(), name)) &&
               !search_name_matches(in_.masks.exclude_files.get(), name);
    }

    bool searches_members(std::string_view name, bool in_container) const {
        // Members are searched by name only, so not at all with a contents
        // condition; archives inside archives are not opened.
        return req().search_zip && !in_.contents && !in_container && ends_with_zip(name);
    }

    // A file of a local folder: its hit, a contents job for it, its members.
    // True when a job was made.
    bool local_file(const std::string& folder, WalkEntry& item, int dir_fd, bool pseudo, std::vector<Slot>& slots,
                    std::vector<ContentJob>& jobs) {
        const bool zip = searches_members(item.name, false);
        bool job = false;
        const bool named = names_pass(item.name);
        if (named || zip) item.path = platform::join_path(folder, item.leaf);
        if (named) {
            if (in_.contents && !item.meta_known && !has_metadata_filter()) {
                // Size and date come from the descriptor it is read through:
                // one look-up fewer per file.
                if (!pseudo) {
                    jobs.push_back({slots.size(), item.leaf, true});
                    slots.push_back({SearchHit{item.path, std::nullopt, std::nullopt, 0, std::nullopt, false}});
                    job = true;
                }
            } else if (!item.meta_known && !read_metadata(dir_fd, item)) {
                return false;  // gone meanwhile: left out, its members too
            } else if (search_size_passes(req(), item.size) && search_date_passes(req(), item.modified)) {
                SearchHit hit{item.path, std::nullopt, std::nullopt, item.size, item.modified, false};
                if (!in_.contents) {
                    slots.push_back({std::move(hit)});
                } else if (!pseudo) {
                    jobs.push_back({slots.size(), item.leaf, false});
                    slots.push_back({std::move(hit)});
                    job = true;
                }
            }
        }
        if (zip) search_archive(item, slots);
        return job;
    }

    // The contents of a folder's files, side by side. While this thread
    // waits for the others it takes only this folder's work, so it never
    // holds more than one folder open.
    void read_contents(int dir_fd, std::vector<Slot>& slots, const std::vector<ContentJob>& jobs) {
        auto one = [&](const ContentJob& job) {
            Slot& slot = slots[job.slot];
            slot.keep = false;
            if (cancelled()) return;
            ++files_checked_;
            const std::string leaf(job.leaf);
            platform::Fd fd(::openat(dir_fd, leaf.c_str(), kReadFlags));
            if (!fd.valid()) {
                if (errno != ENOENT) count_unreadable();  // a file removed meanwhile is simply not there
                return;
            }
            struct stat st {};
            OpenedSource opened = adopt_regular(std::move(fd), st);
            if (job.fill_metadata) {
                slot.hit.size = static_cast<std::uint64_t>(st.st_size);
                slot.hit.modified = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
            }
            apply_outcome(search_opened_contents(std::move(opened), *in_.contents, cancel_, buffers_.local()), slot);
            maybe_report();
        };
        if (jobs.size() == 1) return one(jobs.front());
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, jobs.size()), [&](const auto& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) one(jobs[i]);
            });
        });
    }

    void apply_outcome(const ContentOutcome& outcome, Slot& slot) {
        using K = ContentOutcome::Kind;
        slot.keep = false;
        if (outcome.kind == K::ReadError) {
            count_unreadable();
        } else if (outcome.kind == K::Match && !in_.contents->not_contain) {
            slot.hit.snippet = outcome.snippet;
            slot.keep = true;
        } else if (outcome.kind == K::NoMatch && in_.contents->not_contain) {
            slot.keep = true;
        }
    }

    // Folders of servers, shares, archives and disk images: one at a time,
    // in the order of the walk, as their services expect. Hits go out folder
    // by folder; contents inside an archive wait for one pass over it.
    void walk_serial(FolderNode& node, Listing first) {
        const bool batch_archive = in_.contents.has_value() && first.in_container;
        std::vector<Slot> slots;
        std::vector<std::pair<std::size_t, std::string>> archived;  // slot, member path
        std::vector<std::pair<std::string, std::uint64_t>> stack;
        std::optional<Listing> listing(std::move(first));
        std::uint64_t depth = node.depth;
        ContentBuffer& buffer = buffers_.local();
        for (;;) {
            if (listing) {
                std::vector<std::string> keep;
                for (auto& item : listing->items) {
                    if (cancelled()) break;
                    if (item.hidden && !req().include_hidden) continue;
                    if (item.is_dir) {
                        if (excluded_folder(item)) continue;
                        if (auto hit = folder_hit(item)) slots.push_back({std::move(*hit)});
                        if (enters(item, depth)) keep.push_back(std::move(item.path));
                    } else {
                        ++files_checked_;
                        serial_file(item, listing->in_container, batch_archive, slots, archived, buffer);
                    }
                    maybe_report();
                }
                for (auto it = keep.rbegin(); it != keep.rend(); ++it) stack.emplace_back(std::move(*it), depth + 1);
                if (!batch_archive) publish(slots);
            }
            if (stack.empty() || cancelled()) break;
            std::string folder;
            std::tie(folder, depth) = std::move(stack.back());
            stack.pop_back();
            ++folders_scanned_;
            set_current_folder(folder);
            listing = list(folder);
            if (!listing) count_unreadable();
        }
        if (!archived.empty()) read_archived(slots, archived, buffer);
        publish(slots);
    }

    void serial_file(WalkEntry& item, bool in_container, bool batch_archive, std::vector<Slot>& slots,
                     std::vector<std::pair<std::size_t, std::string>>& archived, ContentBuffer& buffer) {
        const bool zip = searches_members(item.name, in_container);
        if (names_pass(item.name) && search_size_passes(req(), item.size) && search_date_passes(req(), item.modified)) {
            SearchHit hit{item.path, std::nullopt, std::nullopt, item.size, item.modified, false};
            if (!in_.contents) {
                slots.push_back({std::move(hit)});
            } else if (batch_archive) {
                archived.emplace_back(slots.size(), item.path);
                slots.push_back({std::move(hit), false});
            } else {
                slots.push_back({std::move(hit)});
                apply_outcome(search_file_contents(item.path, *in_.contents, cancel_, buffer), slots.back());
            }
        }
        if (zip) search_archive(item, slots);
    }

    // The members found under an archive root, read in one pass over the
    // archive in its own order: looking each one up in a fresh listing
    // would cost the whole archive per member.
    void read_archived(std::vector<Slot>& slots, std::vector<std::pair<std::size_t, std::string>>& archived,
                       ContentBuffer& buffer) {
        // Each path is split where the disk says its archive ends: side by
        // side, as tens of thousands of members each ask the disk.
        struct Split {
            std::string container;
            std::string member;  // empty: not a member of an archive read here
        };
        std::vector<Split> splits(archived.size());
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, archived.size()), [&](const auto& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) {
                    if (cancelled()) return;
                    ClassifiedPlace place = place_on_disk(archived[i].second);
                    if (!place.inside_container() || place.container_kind == nullptr ||
                        place.container_kind->disk_image) {
                        continue;
                    }
                    splits[i] = {std::move(place.container), std::move(place.member)};
                }
            });
        });
        if (cancelled()) return;
        std::map<std::string, std::vector<std::pair<std::size_t, std::string>>> by_archive;
        for (std::size_t i = 0; i < archived.size(); ++i) {
            const auto& [slot, path] = archived[i];
            if (splits[i].member.empty()) {
                // A disk image's files: one by one, through the transfer layer.
                slots[slot].keep = true;
                apply_outcome(search_file_contents(path, *in_.contents, cancel_, buffer), slots[slot]);
                continue;
            }
            by_archive[std::move(splits[i].container)].emplace_back(slot, std::move(splits[i].member));
        }
        for (auto& [container, members] : by_archive) {
            if (cancelled()) return;
            auto listing = archive_list_members(container, cancel_);
            if (!listing) {
                for (std::size_t i = 0; i < members.size(); ++i) count_unreadable();
                continue;
            }
            std::unordered_map<std::string_view, std::size_t> index;
            const auto& list = listing->list();
            for (std::size_t i = 0; i < list.size(); ++i) {
                const auto& inner = (*listing->paths)[i];
                if (!list[i].is_dir && inner) index.emplace(*inner, i);
            }
            std::vector<std::pair<std::size_t, std::size_t>> order;  // listing index, slot
            for (const auto& [slot, member] : members) {
                if (auto it = index.find(member); it != index.end()) {
                    order.emplace_back(it->second, slot);
                } else {
                    count_unreadable();
                }
            }
            std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
                return list[a.first].source_index < list[b.first].source_index;
            });
            if (listing->zip) {
                read_zip_members(*listing, order, slots);
                continue;
            }
            // Other formats pass through one reader, in its order.
            for (const auto& [i, slot] : order) {
                if (cancelled()) return;
                auto reader = archive_open_member(*listing, i, [this]() -> Status {
                    if (cancelled()) return Error(ErrorKind::Interrupted, std::string());
                    return {};
                });
                OpenedSource opened;
                if (reader) opened.source = std::make_unique<MemberSource<MemberReader>>(std::move(*reader));
                opened.verify_to_end = true;
                apply_outcome(search_opened_contents(std::move(opened), *in_.contents, cancel_, buffer), slots[slot]);
            }
        }
    }

    // ZIP members stand each on their own (a local header and data of their
    // own), so they are read side by side, as a folder's files are; each
    // result lands in its member's slot, so the hits keep the archive
    // walk's order whichever read ends first. `order` pairs listing indexes
    // with slots, in the archive's order: neighbours read neighbouring bytes.
    void read_zip_members(const ArchiveListing& listing, const std::vector<std::pair<std::size_t, std::size_t>>& order,
                          std::vector<Slot>& slots) {
        auto one = [&](const std::pair<std::size_t, std::size_t>& job) {
            if (cancelled()) return;
            const ArchiveMember& member = listing.list()[job.first];
            auto stream = zip_open_member(listing.zip_file, listing.zip->entries.at(member.source_index));
            OpenedSource opened;
            if (stream) opened.source = std::make_unique<MemberSource<ZipMemberStream>>(std::move(*stream));
            opened.verify_to_end = true;
            apply_outcome(search_opened_contents(std::move(opened), *in_.contents, cancel_, buffers_.local()),
                          slots[job.second]);
            maybe_report();
        };
        tbb::this_task_arena::isolate([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, order.size()), [&](const auto& range) {
                for (std::size_t i = range.begin(); i != range.end(); ++i) one(order[i]);
            });
        });
    }

    // Hands a folder's hits to the emitter: a serial walk is the one node of
    // its root, so what it found so far may leave at once.
    void publish(std::vector<Slot>& slots) {
        if (slots.empty()) return;
        {
            const std::lock_guard lock(emit_mutex_);
            for (Slot& s : slots) {
                if (s.keep) pending_.push_back(std::move(s.hit));
            }
            report_locked(false);
        }
        slots.clear();
    }

    bool has_metadata_filter() const {
        return req().size_cmp != SizeComparison::None || req().modified_from || req().modified_to;
    }

    // The size and date of an item listed by type alone; false when it is
    // gone (it is then left out, as an item the listing could not look up).
    bool read_metadata(int dir_fd, WalkEntry& item) {
        auto meta = platform::stat_at(dir_fd, item.leaf.c_str(), platform::Follow::No);
        if (!meta) return false;
        item.meta_known = true;
        item.is_dir = meta->is_dir();
        item.size = item.is_dir ? 0 : meta->size;
        item.modified = file_time_of(meta->modified);
        return true;
    }

    void set_current_folder(const std::string& folder) {
        std::string text = to_valid_utf8(folder);
        const std::lock_guard lock(folder_mutex_);
        current_folder_ = std::move(text);
    }

    // Emitting: whoever finished a folder moves the hits that are now in
    // order to the batch; a thread that finds another one at it leaves a
    // note that makes that one look again.
    void request_emit() {
        emit_wanted_.store(true, std::memory_order_release);
        while (emit_wanted_.load(std::memory_order_acquire) && emit_mutex_.try_lock()) {
            emit_wanted_.store(false, std::memory_order_relaxed);
            advance_locked();
            report_locked(false);
            emit_mutex_.unlock();
        }
    }

    // Takes every finished node in walk order up to the first unfinished one.
    void advance_locked() {
        while (!cursor_.empty()) {
            auto& [node, next] = cursor_.back();
            if (next == kUnstarted) {
                if (!node->done.load(std::memory_order_acquire)) return;
                pending_.insert(pending_.end(), std::make_move_iterator(node->hits.begin()),
                                std::make_move_iterator(node->hits.end()));
                node->hits = {};
                next = 0;
            }
            if (next < node->children.size()) {
                FolderNode* child = node->children[next++].get();
                cursor_.emplace_back(child, kUnstarted);
                continue;
            }
            cursor_.pop_back();
            if (!cursor_.empty()) {
                auto& [parent, taken] = cursor_.back();
                parent->children[taken - 1].reset();  // its whole subtree has gone out
            }
        }
    }

    void maybe_report() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        if (now - last_report_ticks_.load(std::memory_order_relaxed) <=
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(kReportEvery).count()) {
            return;
        }
        if (!emit_mutex_.try_lock()) return;
        report_locked(false);
        emit_mutex_.unlock();
    }

    void report_locked(bool force) {
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_report_ <= kReportEvery) return;
        if (!pending_.empty()) events_.send(search_found(std::exchange(pending_, {})));
        std::string folder;
        {
            const std::lock_guard lock(folder_mutex_);
            folder = current_folder_;
        }
        events_.send(SearchProgress{std::move(folder), files_checked_.load(), folders_scanned_.load()});
        repaint_();
        last_report_ = now;
        last_report_ticks_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
    }

    // A folder of a server, a share, an archive or a disk image, in name
    // order; nothing when it cannot be listed.
    std::optional<Listing> list(const std::string& folder) {
        if (!in_.services.provider) return std::nullopt;
        auto listed = in_.services.provider->list_folder(folder, cancel_, false);
        if (!listed) return std::nullopt;
        Listing listing;
        listing.in_container = is_local_path(folder);
        listing.items.reserve(listed->size());
        for (auto& e : *listed) {
            if (e.is_parent) continue;
            // A link on a server is reported but not entered, as a local
            // one is: a link to a parent folder would never end the walk.
            listing.items.push_back(
                WalkEntry{e.name, e.os_name, {}, e.size, e.modified, e.is_dir, e.is_link, e.hidden, true, true});
        }
        sort_by_name(listing.items);
        return listing;
    }

    // A mount below a root is walked unless it holds a pseudo file system or
    // is itself one of the roots (This PC lists "/" and /home side by side).
    bool enter_mount(const std::string& path) const {
        if (auto type = mount_types_.find(path); type != mount_types_.end() && is_pseudo_fs_type(type->second)) {
            return false;
        }
        struct statfs fs {};
        if (::statfs(path.c_str(), &fs) == 0 && is_pseudo_fs_magic(static_cast<long>(fs.f_type))) return false;
        if (auto id = platform::file_identity(path, platform::Follow::No)) {
            if (std::find(root_ids_.begin(), root_ids_.end(), *id) != root_ids_.end()) return false;
        }
        return true;
    }

    std::optional<std::shared_ptr<const platform::RandomReadFile>> open_archive(const std::string& path) {
        if (is_local_path(path)) {
            auto file = platform::RandomReadFile::open(path);
            if (!file) return std::nullopt;
            return std::make_shared<const platform::RandomReadFile>(std::move(*file));
        }
        // A server's archive is copied into a nameless temporary file first:
        // its directory lies at its end. The status names it meanwhile.
        set_current_folder(path);
        {
            const std::lock_guard lock(emit_mutex_);
            report_locked(true);
        }
        auto opened = open_source(path, cancel_);
        if (!opened.source) return std::nullopt;
        auto temp = platform::anonymous_temp_file();
        if (!temp) return std::nullopt;
        std::vector<char> buffer(kChunk);
        std::uint64_t offset = 0;
        for (;;) {
            if (cancelled()) return std::nullopt;
            auto n = read_full(*opened.source, buffer.data(), buffer.size());
            if (!n) return std::nullopt;
            if (*n == 0) break;
            if (offset + *n > in_.services.remote_archive_limit) return std::nullopt;
            if (!platform::write_at(temp->get(), offset,
                                    {reinterpret_cast<const std::uint8_t*>(buffer.data()), *n})) {
                return std::nullopt;
            }
            offset += *n;
        }
        auto file = platform::RandomReadFile::adopt(std::move(*temp));
        if (!file) return std::nullopt;
        return std::make_shared<const platform::RandomReadFile>(std::move(*file));
    }

    void search_archive(const WalkEntry& archive, std::vector<Slot>& slots) {
        const std::string& path = archive.path;
        // A server's archive whose listed size is already over the bound is
        // not downloaded at all.
        if (!is_local_path(path) && archive.meta_known && archive.size > in_.services.remote_archive_limit) {
            count_unreadable();
            return;
        }
        auto file = open_archive(path);
        if (!file) {
            count_unreadable();
            return;
        }
        auto directory = zip_read_directory(std::move(*file), &cancel_);
        if (!directory) {
            count_unreadable();
            return;
        }
        for (const auto& entry : directory->entries) {
            if (cancelled()) return;
            visit_member(path, entry, slots);
        }
    }

    void visit_member(const std::string& archive, const ZipEntry& entry, std::vector<Slot>& slots) {
        std::string text = entry.name;
        while (!text.empty() && text.back() == '/') text.pop_back();
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '/' || text[i] == '\\') {
                parts.emplace_back(std::string_view(text).substr(start, i - start));
                start = i + 1;
            }
        }
        const std::string_view name = parts.back();
        parts.pop_back();
        for (auto part : parts) {
            if (search_name_matches(in_.masks.exclude_folders.get(), part)) return;
        }
        if (req().max_depth && parts.size() > *req().max_depth) return;
        const bool included = !in_.masks.include || search_name_matches(in_.masks.include.get(), name);
        if (entry.is_dir) {
            if (req().scope == SearchScope::Files || !included || req().size_cmp != SizeComparison::None) return;
        } else {
            if (req().scope == SearchScope::Folders || !included) return;
            if (search_name_matches(in_.masks.exclude_files.get(), name)) return;
            if (!search_size_passes(req(), entry.uncompressed_size)) return;
        }
        const OptFileTime modified = zip_dos_datetime(entry.dos_time, entry.dos_date);
        if (!search_date_passes(req(), modified)) return;
        slots.push_back({SearchHit{archive, std::move(text), std::nullopt, entry.is_dir ? 0 : entry.uncompressed_size,
                                   modified, entry.is_dir}});
    }


    SearchWalkInput in_;
    Sender<SearchEvent> events_;
    const CancelFlag& cancel_;
    const RepaintNotifier& repaint_;
    std::map<std::string, std::string> mount_types_;
    std::vector<platform::FileIdentity> root_ids_;
    std::atomic<std::uint64_t> files_checked_{0};
    std::atomic<std::uint64_t> folders_scanned_{0};
    std::atomic<std::uint64_t> unreadable_{0};
    std::mutex folder_mutex_;
    std::string current_folder_;
    // The emitter's state, under emit_mutex_: the walk order's path down to
    // the first node not yet taken, and the hits not yet sent.
    std::mutex emit_mutex_;
    std::atomic<bool> emit_wanted_{false};
    std::vector<std::pair<FolderNode*, std::size_t>> cursor_;
    std::vector<SearchHit> pending_;
    std::chrono::steady_clock::time_point last_report_;
    std::atomic<std::chrono::steady_clock::rep> last_report_ticks_{0};
    // One block buffer per thread, made when the thread first reads.
    tbb::enumerable_thread_specific<ContentBuffer> buffers_;
    // A walk of a cold disk mostly waits for it, one small read after
    // another (a folder's inode, its blocks, the inodes of its hits): twice
    // as many threads as cores and a few more keep its queue of reads full
    // while most of them wait, however few the cores (a warm walk, busy on
    // the cores, pays a few per cent for the threads that share them).
    static constexpr int kWaitingThreads = 4;
    int threads_ = 2 * tbb::info::default_concurrency() + kWaitingThreads;
    tbb::global_control threads_allowed_{tbb::global_control::max_allowed_parallelism,
                                         static_cast<std::size_t>(threads_)};
    tbb::task_arena arena_{threads_};
    tbb::task_group tasks_;
};

}  // namespace

ContentOutcome search_file_contents(const std::string& path, const ContentMatcher& matcher, const CancelFlag& cancel,
                                    ContentBuffer& buffer) {
    return search_opened_contents(open_source(path, cancel), matcher, cancel, buffer);
}

void search_thread_main(SearchWalkInput input, Sender<SearchEvent> events, const CancelFlag& cancel,
                        const RepaintNotifier& repaint) {
    try {
        Walker(std::move(input), events, cancel, repaint).run();
    } catch (const std::exception&) {
        // The run still ends: the dialog sees the channel close.
    }
}

}  // namespace varnwick
